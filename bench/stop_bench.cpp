// Stop on an overloaded line: the nine-module sine gait at Timer 20 asks about
// 4050 B/s of a line that carries 960 (9600 baud 8N1). The far end takes bytes
// at the line's pace; the figures compare the console with line pacing on
// and off in the same run.
#include "base/message.h"
#include "console/console.h"
#include "gait/sine_gait.h"
#include "support/event_loop.h"
#include "support/paced_reader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using snake::testing::PacedReader;
using snake::testing::run_for;

void measure(bool pacing) {
    PacedReader far_end(960);
    snake::Console console(far_end.path());
    console.set_line_pacing(pacing);
    console.connect_port();
    snake::SineGait gait(console);
    gait.start(snake::designed_sine_inputs(9, QStringLiteral("20")));

    // Most bytes written but not yet taken by the far end, after the start's
    // own burst (preparation and tick 0) has gone out.
    std::size_t most_queued = 0;
    QElapsedTimer running;
    running.start();
    while (running.elapsed() < 5000) {
        run_for(5);
        if (running.elapsed() < 300) continue;
        most_queued =
            std::max<std::size_t>(most_queued, console.link().bytes_written() - far_end.bytes_taken());
    }
    const std::size_t taken_before_stop = far_end.bytes_taken();
    // The loop above ends on its first pass past 5 s, a little later.
    const double seconds = double(running.elapsed()) / 1000.0;
    const auto stop_pressed = PacedReader::Clock::now();
    gait.stop();
    const std::uint64_t skipped = gait.skipped_ticks();
    const std::int32_t ticks = gait.sine_tick();

    // Wait until the line has been quiet for a second (at most 30 s).
    std::size_t seen = far_end.bytes_taken();
    QElapsedTimer quiet;
    quiet.start();
    QElapsedTimer overall;
    overall.start();
    while (quiet.elapsed() < 1000 && overall.elapsed() < 30000) {
        run_for(50);
        if (far_end.bytes_taken() != seen) {
            seen = far_end.bytes_taken();
            quiet.restart();
        }
    }
    const std::size_t n = far_end.bytes_taken();
    const double after_stop_ms =
        n > 0 ? std::max(
                    0.0,
                    std::chrono::duration<double, std::milli>(far_end.taken_at(n - 1) - stop_pressed).count())
              : 0.0;
    std::printf(
        "pacing %-3s  Stop to last byte %8.1f ms  bytes after Stop %5zu  most queued %5zu B"
        "  ticks sent %4d skipped %4llu  frames/s arrived %5.1f (line carries %.1f)\n",
        pacing ? "on" : "off", after_stop_ms, far_end.bytes_taken_after(stop_pressed), most_queued, ticks,
        static_cast<unsigned long long>(skipped), double(taken_before_stop) / 9.0 / seconds, 960.0 / 9.0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    snake::set_message_sink([](const snake::OperatorMessage& message) {
        std::fprintf(stderr, "message: %s\n", qPrintable(message.text));
    });
    std::printf("sine gait, 9 modules, Timer 20 ms, 5 s, far end at 960 B/s\n");
    measure(true);
    measure(false);
    return 0;
}
