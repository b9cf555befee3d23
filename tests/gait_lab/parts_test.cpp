// The gait lab's smaller parts: what a run says of the line, the bound on a
// gait's cycle, the progress on a terminal and the plot's ticks and labels.
#include "gait/sine_presets.h"
#include "gait_lab/gait_lab.h"
#include "gait_lab/lab_plot.h"
#include "gait_lab/lab_progress.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace snake::lab {
namespace {

std::unique_ptr<LabGait> undulation(double period_s, int modules = 9) {
    UndulationSettings s;
    s.modules = modules;
    s.period_s = period_s;
    std::string error;
    auto gait = make_undulation_gait(s, &error);
    EXPECT_TRUE(gait && gait->begin("", &error)) << error;
    return gait;
}

std::unique_ptr<LabGait> sine_table(int modules, const char* timer) {
    std::string error;
    auto gait =
        make_sine_gait(travelling_wave(designed_sine_inputs(modules, QString::fromLatin1(timer))), &error);
    EXPECT_TRUE(gait && gait->begin("", &error)) << error;
    return gait;
}

// What went out is counted as it crosses the line, so a cycle shorter than
// the line's backlog still shows the line busy; what a gait asks is its own:
// four rounds a cycle for the undulation, every tick's round for a sine
// table. The drive ticks as fast as the line carries its frames.
TEST(LabLineLoad, TheRunSaysWhatWentOutAndWhetherTheGaitAskedMore) {
    const struct {
        const char* what;
        std::function<std::unique_ptr<LabGait>()> gait;
        int modules;
        double carried;  // B/s
        double asked;    // B/s
        const char* says;
    } cases[] = {
        {"the default undulation", [] { return undulation(2); }, 9, 960, 162, "line: 960 B/s"},
        {"the drive's fastest wave", [] { return undulation(0.67); }, 9, 960, 81 * 4 / 0.67, "line: 960 B/s"},
        {"a wave backwards asks as much", [] { return undulation(-0.67); }, 9, 960, 81 * 4 / 0.67,
         "line: 960 B/s"},
        {"three modules", [] { return undulation(0.67, 3); }, 3, 960, 27 * 4 / 0.67, "line: 960 B/s"},
        {"a sine table whose ticks the line keeps up with", [] { return sine_table(3, "50"); }, 3, 540, 540,
         "line: 540 B/s"},
        {"a sine table that loses four ticks in five", [] { return sine_table(9, "20"); }, 9, 810, 4050,
         "line: 4050 B/s asked, 810 B/s sent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto gait = c.gait();
        ASSERT_TRUE(gait);
        sim::TwinParameters robot;
        robot.modules = c.modules;
        LabResult r;
        std::string error;
        ASSERT_TRUE(run_lab(*gait, robot, 10, &r, &error)) << error;
        EXPECT_NEAR(r.line_bytes_per_s, c.carried, 1.0);
        EXPECT_NEAR(r.line_asked_bytes_per_s, c.asked, 1e-6);
        EXPECT_EQ(r.line_overloaded, c.asked > c.carried) << "what it needs against what really went";
        const std::string line = result_line(r);
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
        EXPECT_TRUE(line.starts_with("speed: ")) << "what the twin did is still said: " << line;
    }
}

TEST(LabRun, AGaitWhoseCycleIsLongerThanTheBoundIsRefused) {
    sim::TwinParameters robot;
    const struct {
        double period_s, bound_s;
        bool runs;
    } cases[] = {{2, 60, true}, {2, 2, true}, {2.5, 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period_s);
        auto gait = undulation(c.period_s);
        LabResult r;
        std::string error;
        int reported = 0;
        const bool ran = run_lab(
            *gait, robot, 1, &r, &error, [&](int done, int all) { reported = done == all ? done : 0; },
            c.bound_s);
        EXPECT_EQ(ran, c.runs) << error;
        if (c.runs) {
            EXPECT_EQ(reported, kWarmUpCycles + 1) << "progress told up to the last cycle";
        } else {
            EXPECT_NE(error.find("longer than the 2 s"), std::string::npos) << error;
            EXPECT_EQ(reported, 0) << "refused before any cycle ran";
        }
    }
}

// A fake clock: the progress shows nothing in the first two seconds, then
// a line rewritten no more than five times a second, cleared at the end;
// nothing at all when standard error is no terminal.
TEST(LabProgress, ShowsALongRunOnATerminalOnly) {
    for (const bool terminal : {true, false}) {
        SCOPED_TRACE(terminal);
        LabProgress::Clock::time_point now{};
        std::string shown;
        int asked_for_text = 0;
        {
            LabProgress progress(
                terminal, [&](const std::string& text) { shown += text; }, [&] { return now; });
            const auto step = [&](int ms, const char* text) {
                now += std::chrono::milliseconds(ms);
                progress.update([&] {
                    ++asked_for_text;
                    return std::string(text);
                });
            };
            step(1000, "one");
            step(999, "two");   // 1.999 s: still quiet
            step(1, "three");   // 2 s: shown
            step(100, "four");  // too soon after
            step(100, "five");  // 200 ms later: shown
            progress.finish();
            step(1000, "six");  // once cleared, the next update shows at once
        }
        if (terminal) {
            EXPECT_EQ(shown, "\rthree\033[K\rfive\033[K\r\033[K\rsix\033[K\r\033[K");
            EXPECT_EQ(asked_for_text, 3) << "the text is made only when it is shown";
        } else {
            EXPECT_EQ(shown, "");
            EXPECT_EQ(asked_for_text, 0);
        }
    }
}

// The search's progress: a bar for the part done, and the time left at the
// pace so far, from a fake clock.
TEST(LabProgress, ABarAndTheTimeLeftAtThePaceSoFar) {
    LabProgress::Clock::time_point now{};
    LabProgress progress(
        true, [](const std::string&) {}, [&] { return now; });
    now += std::chrono::seconds(30);
    const struct {
        double done;
        const char* bar;
        const char* left;
    } cases[] = {
        {0, "[--------------------]", ""},
        {0.25, "[#####---------------]", "1 min 30 s left"},
        {0.5, "[##########----------]", "30 s left"},
        {0.999, "[###################-]", "0 s left"},
        {1, "[####################]", "0 s left"},
        {1.5, "[####################]", "0 s left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.done);
        EXPECT_EQ(LabProgress::bar(c.done), c.bar);
        EXPECT_EQ(progress.time_left(c.done), c.left);
    }
}

TEST(LabPlot, TicksAreOneTwoOrFiveTimesAPowerOfTen) {
    const struct {
        double lo, hi;
        int at_most;
        std::vector<double> ticks;
    } cases[] = {
        {0, 0.427, 8, {0, 0.1, 0.2, 0.3, 0.4}},
        {-20.8, 1.6, 8, {-20, -15, -10, -5, 0}},
        {-2.16, 2.16, 8, {-2, -1, 0, 1, 2}},
        {10, 60, 7, {10, 20, 30, 40, 50, 60}},
        {0, 1, 8, {0, 0.2, 0.4, 0.6, 0.8, 1}},
        {0.2, 1.2, 7, {0.2, 0.4, 0.6, 0.8, 1, 1.2}},
        {1, 9, 7, {2, 4, 6, 8}},
        {0.1, 10, 7, {2, 4, 6, 8, 10}},
        {-0.0055, 0.1045, 8, {0, 0.02, 0.04, 0.06, 0.08, 0.1}},
        {100, 10000, 7, {2000, 4000, 6000, 8000, 10000}},
        {0.011, 0.013, 7, {0.011, 0.0115, 0.012, 0.0125, 0.013}},
        {5, 5, 7, {5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
        const std::vector<double> ticks = nice_ticks(c.lo, c.hi, c.at_most);
        ASSERT_EQ(ticks.size(), c.ticks.size());
        for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], 1e-12) << i;
    }
}

TEST(LabPlot, TheSweptAxisSaysItsUnit) {
    const struct {
        const char* name;
        const char* label;
    } cases[] = {
        {"amplitude", "amplitude (degrees)"},
        {"period", "period (s)"},
        {"link-length", "link-length (mm)"},
        {"link-mass", "link-mass (g)"},
        {"servo-speed", "servo-speed (degrees per second)"},
        {"modules", "modules (count)"},
        {"cycles", "cycles (count)"},
        {"sideways", "sideways friction (coefficient)"},
        {"friction.forward", "forward friction (coefficient)"},
    };
    for (const auto& c : cases) EXPECT_EQ(axis_label(c.name), c.label);
}

}  // namespace
}  // namespace snake::lab
