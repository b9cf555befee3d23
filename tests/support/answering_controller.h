#pragma once
// A controller played over a pseudo-terminal's far end: it reads frames as
// they arrive and answers each one, in order, with "<frame> OK" after a delay
// the test chooses per frame, once or twice. Its answers come from the event
// loop, so they arrive while the console waits.
#include "link/wire_clock.h"
#include "support/pty.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <unistd.h>

namespace snake::testing {

class AnsweringController {
public:
    // How long after its frame arrived frame number n (from 0) is answered.
    std::function<int(int n)> delay_ms = [](int) { return 0; };
    // How many times frame n is answered (0: never).
    std::function<int(int n)> copies = [](int) { return 1; };
    // Further copies of an answer follow this long after the one before
    // (0: all in one write).
    int copy_gap_ms = 0;

    explicit AnsweringController(PtyPeer& peer)
        : peer_(peer), notifier_(peer.master(), QSocketNotifier::Read) {
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { take(); });
    }

    QList<QByteArray> frames;  // every frame received, without its CR

private:
    void take() {
        char buffer[256];
        const ssize_t n = ::read(peer_.master(), buffer, sizeof buffer);
        if (n <= 0) {
            notifier_.setEnabled(false);
            return;
        }
        // The bytes cross a 9600 baud line: each arrives whole no sooner than
        // a byte's time after the one before, so a frame is answered no
        // sooner than it could have reached a real controller.
        const qint64 byte_ns = wire::byte_time(wire::kDefaultBaud).count();
        for (ssize_t i = 0; i < n; ++i) {
            wire_free_ns_ = std::max(wire_free_ns_, clock_.nsecsElapsed()) + byte_ns;
            if (buffer[i] != '\r') {
                partial_ += buffer[i];
                continue;
            }
            const int index = static_cast<int>(frames.size());
            frames << partial_;
            const QByteArray answer = partial_ + " OK\r";
            partial_.clear();
            // Answers keep the order of the frames, as a controller's do.
            const qint64 arrived_ms = (wire_free_ns_ + 999'999) / 1'000'000;
            qint64 at = std::max(arrived_ms + delay_ms(index), last_answer_at_);
            const int n_copies = copies(index);
            for (int c = 0; c < n_copies; ++c) {
                const bool together = copy_gap_ms == 0 && c + 1 < n_copies;
                if (together) continue;  // sent with the last copy, in one write
                const QByteArray sent = copy_gap_ms == 0 ? answer.repeated(n_copies) : answer;
                // Each timer sends the oldest answer still waiting: two timers
                // due in the same millisecond may fire either way round.
                pending_ << sent;
                QTimer::singleShot(static_cast<int>(std::max<qint64>(0, at - clock_.elapsed())),
                                   Qt::PreciseTimer, &notifier_, [this] { peer_.send(pending_.takeFirst()); });
                if (c + 1 < n_copies) at += copy_gap_ms;
            }
            last_answer_at_ = at;
        }
    }

    PtyPeer& peer_;
    QSocketNotifier notifier_;
    QByteArray partial_;
    QList<QByteArray> pending_;  // answers not yet sent, oldest first
    QElapsedTimer clock_ = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    qint64 last_answer_at_ = 0;
    qint64 wire_free_ns_ = 0;  // when the last byte received had crossed the line
};

}  // namespace snake::testing
