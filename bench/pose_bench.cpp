// The Pose window's sliders on a 9600 baud line: a hand sweeping sliders
// across their range at 60 updates per second for 10 s, sent through the
// coalescing sender to a far end that takes bytes at 960 B/s. Prints the
// frames per second sent and arrived against what the line carries, the
// largest lag from the hand's newest width to the frame that brought it (or
// a newer one) to the far end, and the most widths ever waiting.
#include "base/message.h"
#include "console/console.h"
#include "pose/pose_sender.h"
#include "support/event_loop.h"
#include "support/paced_reader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using snake::testing::PacedReader;
using snake::testing::run_for;
using Clock = std::chrono::steady_clock;

constexpr int kSeconds = 10;
constexpr int kUpdatesPerSecond = 60;
constexpr double kLineFramesPerSecond = 960.0 / 9.0;

// A slider swept from one end to the other and back every two seconds,
// each channel a little ahead of the one before.
int sweep_width(int update, int channel) {
    const double phase = std::fmod(double(update) / (2.0 * kUpdatesPerSecond) + channel * 0.1, 1.0);
    const double up_down = phase < 0.5 ? phase * 2 : 2 - phase * 2;
    return int(std::lround(500 + 2000 * up_down));
}

void measure(int sliders) {
    PacedReader far_end(960);
    snake::Console console(far_end.path());
    console.connect_port();
    snake::PoseSender sender(console);

    struct Update {
        Clock::time_point when;
        int width;
    };
    std::vector<std::vector<Update>> hand(static_cast<size_t>(sliders));
    struct Sent {
        int channel;
        size_t update;  // the hand's newest update of that channel when it went
        Clock::time_point when;
    };
    std::vector<Sent> sent;
    std::size_t most_queued = 0;  // bytes written that the far end has not taken yet
    sender.set_sent_listener([&](int channel, int) {
        sent.push_back({channel, hand[size_t(channel)].size() - 1, Clock::now()});
        most_queued =
            std::max<std::size_t>(most_queued, console.link().bytes_written() - far_end.bytes_taken());
    });

    int most_pending = 0;
    int updates = 0;
    QTimer hand_timer;
    hand_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&hand_timer, &QTimer::timeout, [&] {
        for (int channel = 0; channel < sliders; ++channel) {
            const int width = sweep_width(updates, channel);
            hand[size_t(channel)].push_back({Clock::now(), width});
            sender.set_width(channel, width);
        }
        ++updates;
        most_pending = std::max(most_pending, sender.pending());
    });
    const auto start = Clock::now();
    hand_timer.start(1000 / kUpdatesPerSecond);
    run_for(kSeconds * 1000);
    hand_timer.stop();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // What still waits goes out; then the far end takes the rest.
    QElapsedTimer overall;
    overall.start();
    while ((sender.pending() > 0 || far_end.bytes_taken() < console.link().bytes_written()) &&
           overall.elapsed() < 10000)
        run_for(10);

    const std::string taken = far_end.taken();
    const size_t frames = taken.size() / 9;
    if (frames != sent.size()) {
        std::printf("%2d slider(s): %zu frames arrived of %zu sent\n", sliders, frames, sent.size());
        return;
    }
    // For each hand update, the first frame of its channel that carried it
    // or a newer width, and when that frame's last byte arrived.
    std::vector<double> lags;
    std::vector<double> write_lags;                                // the sender's own part: hand to the write
    std::vector<size_t> covered(static_cast<size_t>(sliders), 0);  // updates of each channel already reached
    for (size_t k = 0; k < frames; ++k) {
        const Sent& s = sent[k];
        const auto arrived = far_end.taken_at(9 * k + 8);
        auto& done = covered[size_t(s.channel)];
        for (; done <= s.update; ++done) {
            const auto& u = hand[size_t(s.channel)][done];
            lags.push_back(std::chrono::duration<double, std::milli>(arrived - u.when).count());
            write_lags.push_back(std::chrono::duration<double, std::milli>(s.when - u.when).count());
        }
    }
    std::sort(lags.begin(), lags.end());
    const double write_worst =
        write_lags.empty() ? 0 : *std::max_element(write_lags.begin(), write_lags.end());
    const double worst = lags.empty() ? 0 : lags.back();
    const double p99 = lags.empty() ? 0 : lags[std::min(lags.size() - 1, size_t(0.99 * double(lags.size())))];
    double mean = 0;
    for (double l : lags) mean += l;
    if (!lags.empty()) mean /= double(lags.size());
    const double arrival_span =
        frames > 1
            ? std::chrono::duration<double>(far_end.taken_at(taken.size() - 1) - far_end.taken_at(0)).count()
            : 0;

    std::printf(
        "%2d slider(s): hand %5.0f widths/s  sent %5.1f frames/s  arrived %5.1f frames/s  (line carries "
        "%.1f)\n"
        "              lag hand->far end: mean %5.1f ms  p99 %5.1f ms  largest %5.1f ms  (one frame %.1f "
        "ms)\n"
        "              lag hand->write: largest %5.1f ms; most bytes the far end had yet to take %zu\n"
        "              most widths waiting %d (one per channel: %d)\n",
        sliders, double(updates) * sliders / seconds, double(sender.frames_sent()) / seconds,
        arrival_span > 0 ? double(frames - 1) / arrival_span : 0.0, kLineFramesPerSecond, mean, p99, worst,
        9000.0 / 960.0, write_worst, most_queued, most_pending, sliders);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    snake::set_message_sink([](const snake::OperatorMessage& message) {
        std::fprintf(stderr, "message: %s\n", qPrintable(message.text));
    });
    std::printf("pose sliders, %d updates/s each, %d s, far end at 960 B/s\n", kUpdatesPerSecond, kSeconds);
    measure(1);
    measure(3);
    measure(10);
    return 0;
}
