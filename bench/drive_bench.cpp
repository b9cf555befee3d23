// The live drive on a 9600 baud line, against the simulated controller,
// which takes bytes off its line at 960 B/s like the real board. Prints:
//  - frames per second reaching the far end for 2 to 9 modules, every width
//    changing, against what the line carries (goal: at least 95 %);
//  - from a key press in the Drive window to the first frame at the far end
//    that reflects it (goal: within one tick + 10 ms);
//  - a speed change from 0.2 to 1.0 cycles/s mid-gait: the largest step
//    between two consecutive widths of one module, against the bound the
//    slew limits allow;
//  - from Halt to the last frame at the far end (goal: within one tick).
#include "base/message.h"
#include "console/console.h"
#include "drive/drive.h"
#include "far_end.h"
#include "link/wire_clock.h"
#include "support/event_loop.h"
#include "ui/drive_window.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using snake::testing::run_for;
using Clock = std::chrono::steady_clock;

constexpr double kLineFramesPerSecond = snake::wire::width_frames_per_second(snake::wire::kDefaultBaud);

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The moments the SW frames arrived at the far end.
std::vector<Clock::time_point> sw_arrivals(const std::vector<Arrival>& arrivals) {
    std::vector<Clock::time_point> out;
    for (const Arrival& a : arrivals)
        if (a.frame.rfind("SW", 0) == 0) out.push_back(a.when);
    return out;
}

// One tick's line time for n modules: n frames.
double tick_ms(int modules) {
    return 1000.0 *
           snake::wire::seconds_for(modules * snake::wire::kWidthFrameBytes, snake::wire::kDefaultBaud);
}

struct Session {
    FarEnd far_end;
    snake::Console& console = far_end.console();
    std::vector<Clock::time_point> sent;  // each SW frame when the drive wrote it
    std::vector<Clock::time_point> arrived() { return sw_arrivals(far_end.take()); }
};

void throughput() {
    std::printf("Frames per second at the far end, every width changing (line carries %.1f):\n",
                kLineFramesPerSecond);
    for (int modules = 2; modules <= 9; ++modules) {
        Session s;
        snake::Drive& drive = s.far_end.station().drive();
        drive.set_modules(modules);
        drive.set_targets({60, 40, 1.5, 0});
        drive.start();
        run_for(2500);  // the ramp and the speed's slew are over
        const auto from = Clock::now();
        const auto ticks_before = drive.stats().ticks;
        const auto skipped_before = drive.stats().skipped;
        run_for(5000);
        const auto to = Clock::now();
        const auto ticks = drive.stats().ticks - ticks_before;
        const auto skipped = drive.stats().skipped - skipped_before;
        drive.halt();
        run_for(200);
        std::size_t arrived = 0;
        for (auto t : s.arrived()) arrived += t >= from && t < to;
        const double seconds = std::chrono::duration<double>(to - from).count();
        const double fps = arrived / seconds;
        std::printf("  %d modules: %6.1f frames/s = %5.1f %% of the line, %5.1f ticks/s, %llu skipped\n",
                    modules, fps, 100 * fps / kLineFramesPerSecond, ticks / seconds,
                    static_cast<unsigned long long>(skipped));
    }
}

void key_to_frame() {
    constexpr int kModules = 9;
    constexpr int kPresses = 20;
    Session s;
    snake::DriveWindow window(s.far_end.station(), kModules, false);
    window.show();
    snake::Drive& drive = window.drive();
    std::vector<std::uint64_t> sent_tick;
    drive.set_frame_listener([&](int, int) {
        s.sent.push_back(Clock::now());
        sent_tick.push_back(drive.stats().ticks);
    });
    window.set_speed(0.5);
    window.start();
    run_for(2000);
    std::mt19937 random(7);
    struct Press {
        Clock::time_point when;
        std::uint64_t tick;  // ticks that had run when it came
        std::size_t frames;  // frames sent by then
    };
    std::vector<Press> presses;
    for (int i = 0; i < kPresses; ++i) {
        run_for(150 + int(random() % 100));
        presses.push_back({Clock::now(), drive.stats().ticks, s.sent.size()});
        QTest::keyClick(&window, i % 2 ? Qt::Key_Left : Qt::Key_Right);
    }
    run_for(300);
    window.halt();
    run_for(200);
    const auto arrivals = s.arrived();
    std::vector<double> latency;
    for (const Press& p : presses) {
        // The first frame of a tick that began after the key.
        for (std::size_t k = p.frames; k < s.sent.size() && k < arrivals.size(); ++k) {
            if (sent_tick[k] > p.tick) {
                latency.push_back(ms(arrivals[k] - p.when));
                break;
            }
        }
    }
    std::sort(latency.begin(), latency.end());
    if (latency.empty()) return (void)std::printf("Key to frame: nothing measured\n");
    double mean = 0;
    for (double l : latency) mean += l;
    mean /= latency.size();
    std::printf("Key press to the first frame reflecting it, %d modules at 0.5 cycles/s (%zu presses):\n",
                kModules, latency.size());
    std::printf("  mean %.1f ms, largest %.1f ms; goal: one tick (%.1f ms) + 10 ms = %.1f ms\n", mean,
                latency.back(), tick_ms(kModules), tick_ms(kModules) + 10);
}

void speed_change() {
    constexpr int kModules = 9;
    constexpr double kAmplitude = 30;
    Session s;
    snake::Drive drive(s.console);
    struct Width {
        double phase;  // the gait's phase when the width went out
        int width;
    };
    std::vector<std::vector<Width>> per_channel(kModules);
    drive.set_frame_listener([&](int channel, int width) {
        per_channel[size_t(channel)].push_back({drive.motion().phase(), width});
    });
    drive.set_modules(kModules);
    drive.set_targets({kAmplitude, 40, 0.2, 0});
    drive.start();
    run_for(2000);
    std::vector<std::size_t> from(kModules);
    for (int ch = 0; ch < kModules; ++ch) from[size_t(ch)] = per_channel[size_t(ch)].size();
    drive.set_speed(1.0);
    run_for(2000);
    drive.halt();
    // A joint moves at most amplitude x phase advanced (the sine's steepest
    // slope), plus a microsecond for rounding at either end; the phase
    // advanced between two frames is what the slewed speed allowed.
    const double us_per_deg = 1000.0 / 90;
    double largest = 0, largest_bound = 0, worst_ratio = 0, at_bound = 0;
    for (int ch = 0; ch < kModules; ++ch) {
        const auto& widths = per_channel[size_t(ch)];
        for (std::size_t i = std::max<std::size_t>(1, from[size_t(ch)]); i < widths.size(); ++i) {
            const double advanced = std::abs(widths[i].phase - widths[i - 1].phase);
            const double bound = kAmplitude * advanced * us_per_deg + 2;
            const double step = std::abs(widths[i].width - widths[i - 1].width);
            largest = std::max(largest, step);
            largest_bound = std::max(largest_bound, bound);
            if (step / bound > worst_ratio) {
                worst_ratio = step / bound;
                at_bound = bound;
            }
        }
    }
    std::printf("Speed 0.2 -> 1.0 cycles/s mid-gait, %d modules, amplitude %.0f deg:\n", kModules,
                kAmplitude);
    std::printf(
        "  largest step between consecutive widths of a module: %.0f us; largest slew-limited bound "
        "%.0f us\n",
        largest, largest_bound);
    std::printf("  closest approach of a step to its own bound: %.0f %% of %.0f us\n", 100 * worst_ratio,
                at_bound);
}

void halt_to_last_frame() {
    constexpr int kModules = 9;
    constexpr int kHalts = 10;
    std::vector<double> after;
    std::mt19937 random(11);
    for (int i = 0; i < kHalts; ++i) {
        Session s;
        snake::Drive drive(s.console);
        drive.set_modules(kModules);
        drive.set_targets({45, 40, 1.0, 0});
        drive.start();
        run_for(1200 + int(random() % 200));
        const auto halted = Clock::now();
        drive.halt();
        run_for(300);
        const auto arrivals = s.arrived();
        if (!arrivals.empty()) after.push_back(ms(arrivals.back() - halted));
    }
    std::sort(after.begin(), after.end());
    double mean = 0;
    for (double a : after) mean += a;
    mean /= std::max<std::size_t>(1, after.size());
    std::printf("Halt to the last frame at the far end, %d modules (%zu halts):\n", kModules, after.size());
    std::printf("  mean %.1f ms, largest %.1f ms; goal: one tick = %.1f ms\n", mean,
                after.empty() ? 0 : after.back(), tick_ms(kModules));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    snake::set_message_sink([](const snake::OperatorMessage& m) {
        std::fprintf(stderr, "message: %s\n", m.text.toUtf8().constData());
    });
    throughput();
    key_to_frame();
    speed_change();
    halt_to_last_frame();
    return 0;
}
