// The drive on the simulated controller at 9600 baud: the body undulates
// with the wave running head to tail, bends toward the turn, backs up with
// the wave reversed, the line never holds more than one tick, and after
// Halt nothing more arrives.
#include "drive/drive.h"
#include "sim/pty_controller.h"
#include "support/event_loop.h"
#include "support/frame_arrivals.h"
#include "support/recorders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace snake::testing {
namespace {

using Clock = std::chrono::steady_clock;
using Arrival = FrameArrivals::Arrival;

struct Sample {
    double t;  // seconds
    int width;
};

// Fits width = a sin(2 pi f t) + b cos(2 pi f t) + c over the samples and
// returns the phase in degrees and the centre c.
struct Fit {
    double phase_deg;
    double centre;
};
Fit fit_sine(const std::vector<Sample>& samples, double f) {
    // Normal equations of the three-term least squares.
    double m[3][4] = {};
    for (const Sample& s : samples) {
        const double x[3] = {std::sin(2 * std::numbers::pi * f * s.t),
                             std::cos(2 * std::numbers::pi * f * s.t), 1};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r][c] += x[r] * x[c];
            m[r][3] += x[r] * s.width;
        }
    }
    for (int p = 0; p < 3; ++p) {
        for (int r = 0; r < 3; ++r) {
            if (r == p) continue;
            const double k = m[r][p] / m[p][p];
            for (int c = 0; c < 4; ++c) m[r][c] -= k * m[p][c];
        }
    }
    const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], c = m[2][3] / m[2][2];
    return {std::atan2(b, a) * 180 / std::numbers::pi, c};
}

double wrap_deg(double d) { return std::remainder(d, 360.0); }

class DriveOnTheSimulatedController : public ::testing::Test {
protected:
    void SetUp() override {
        arrivals.attach(controller);
        std::string error;
        ASSERT_TRUE(controller.start(&error)) << error;
        console = std::make_unique<Console>(QString::fromStdString(controller.device_path()));
        ASSERT_TRUE(console->connect_port());
        drive = std::make_unique<Drive>(*console);
        drive->set_frame_listener([this](int, int) {
            sent_at.push_back(Clock::now());
            sent_tick.push_back(drive->stats().ticks);
        });
    }
    // Drives for seconds, then halts; the width samples per channel from the
    // moment the speed has been reached, timed where they arrived.
    std::vector<std::vector<Sample>> drive_for(const DriveTargets& targets, double seconds, double settle) {
        drive->set_modules(kModules);
        drive->set_targets(targets);
        drive->start();
        start = Clock::now();
        run_for(int(seconds * 1000));
        drive->halt();
        halted_at = Clock::now();
        run_for(300);
        std::vector<std::vector<Sample>> out(kModules);
        for (const Arrival& a : arrivals.all()) {
            if (a.frame.rfind("SW0", 0) != 0) continue;
            sw.push_back(a);
            const double t = std::chrono::duration<double>(a.when - start).count();
            if (t < settle) continue;
            out[size_t(a.frame[3] - '0')].push_back({t, std::stoi(a.frame.substr(4), nullptr, 16)});
        }
        return out;
    }

    static constexpr int kModules = 9;
    FrameArrivals arrivals;
    sim::PtyController controller;
    MessageRecorder recorder;
    std::unique_ptr<Console> console;
    std::unique_ptr<Drive> drive;
    std::vector<Clock::time_point> sent_at;
    std::vector<std::uint64_t> sent_tick;
    std::vector<Arrival> sw;
    Clock::time_point start, halted_at;
};

TEST_F(DriveOnTheSimulatedController, UndulatesHeadToTailAndBendsTowardTheTurn) {
    // Speed 1 is reached after one second; the wave then runs steadily.
    const auto samples = drive_for({30, 40, 1.0, 10}, 3.5, 1.3);
    std::vector<Fit> fits;
    for (int ch = 0; ch < kModules; ++ch) {
        ASSERT_GE(samples[size_t(ch)].size(), 12u) << ch;
        fits.push_back(fit_sine(samples[size_t(ch)], 1.0));
    }
    for (int ch = 0; ch < kModules; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_NEAR(fits[size_t(ch)].centre, 1500 + 10 * 1000 / 90.0, 15) << "every joint bends by the turn";
        if (ch > 0) {
            // Each module trails the one before by the lag (a frame later on
            // the line adds a few degrees).
            EXPECT_NEAR(wrap_deg(fits[size_t(ch)].phase_deg - fits[size_t(ch - 1)].phase_deg), -40, 10);
        }
    }
    EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.join(" | ").toStdString();
}

TEST_F(DriveOnTheSimulatedController, BacksUpWithTheWaveReversed) {
    const auto samples = drive_for({30, 40, -1.0, 0}, 3.5, 1.3);
    for (int ch = 1; ch < kModules; ++ch) {
        SCOPED_TRACE(ch);
        const Fit here = fit_sine(samples[size_t(ch)], 1.0), before = fit_sine(samples[size_t(ch - 1)], 1.0);
        EXPECT_NEAR(wrap_deg(here.phase_deg - before.phase_deg), 40, 10);
        EXPECT_NEAR(here.centre, 1500, 15);
    }
}

TEST_F(DriveOnTheSimulatedController, TheLineHoldsNoMoreThanOneTickAndHaltEndsIt) {
    drive_for({45, 40, 1.5, 0}, 2.0, 0);
    ASSERT_EQ(sw.size(), sent_at.size()) << "every frame sent arrived";
    // A 9-byte frame takes 9.4 ms at 9600 baud; nine make one tick.
    const auto tick = std::chrono::microseconds(9 * 9 * 1000'000 / 960);
    // Frames that queued would pile up tick after tick, hundreds of
    // milliseconds within two seconds; the bounds leave room for a busy
    // machine's far end, not for a queue.
    Clock::duration longest{}, longest_first{};
    for (size_t i = 0; i < sw.size(); ++i) {
        longest = std::max(longest, sw[i].when - sent_at[i]);
        if (i == 0 || sent_tick[i] != sent_tick[i - 1])
            longest_first = std::max(longest_first, sw[i].when - sent_at[i]);
    }
    EXPECT_LE(longest_first, tick) << "a tick's first frame waited behind a whole tick";
    EXPECT_LE(longest, 2 * tick) << "frames waited behind more than one tick";
    const auto last = sw.back().when;
    EXPECT_LE(last - halted_at, 2 * tick) << "frames arrived long after Halt";
    const double seconds = std::chrono::duration<double>(halted_at - start).count();
    const double frames_per_s = double(sw.size()) / seconds;
    EXPECT_GT(frames_per_s, 0.8 * 960 / 9) << "the drive used the line";
}

}  // namespace
}  // namespace snake::testing
