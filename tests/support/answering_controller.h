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
#include <utility>

namespace snake::testing {

class AnsweringController {
public:
    // How long after its frame arrived frame number n (from 0) is answered.
    std::function<int(int n)> delay_ms = [](int) { return 0; };
    // How many times frame n is answered (0: never).
    std::function<int(int n)> copies = [](int) { return 1; };
    // Further copies of an answer come with the first, in one write; or,
    // late, as the next frame starts to arrive: while it is still on the
    // wire, before it can have been answered.
    bool copies_late = false;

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
            if (partial_.isEmpty() && !late_copies_.isEmpty()) peer_.send(std::exchange(late_copies_, {}));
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
            const qint64 at = std::max(arrived_ms + delay_ms(index), last_answer_at_);
            last_answer_at_ = at;
            const int n_copies = copies(index);
            if (n_copies == 0) continue;
            // Each timer sends the oldest answer still waiting: two timers due
            // in the same millisecond may fire either way round.
            pending_ << (copies_late ? answer : answer.repeated(n_copies));
            const QByteArray late = copies_late ? answer.repeated(n_copies - 1) : QByteArray();
            QTimer::singleShot(static_cast<int>(std::max<qint64>(0, at - clock_.elapsed())), Qt::PreciseTimer,
                               &notifier_, [this, late] {
                                   peer_.send(pending_.takeFirst());
                                   late_copies_ += late;
                               });
        }
    }

    PtyPeer& peer_;
    QSocketNotifier notifier_;
    QByteArray partial_;
    QList<QByteArray> pending_;  // answers not yet sent, oldest first
    QByteArray late_copies_;     // sent when the next frame starts to arrive
    QElapsedTimer clock_ = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    qint64 last_answer_at_ = 0;
    qint64 wire_free_ns_ = 0;  // when the last byte received had crossed the line
};

}  // namespace snake::testing
