// The physics twin's costs and what a sweep of the undulation's amplitude
// does for nine modules:
//  1. the gait lab's pace: simulated seconds per second of one core, nine
//     modules, the default undulation run by the console's drive on virtual
//     time (goal: 50 or more), then the twin alone driven by each gait
//     family for a pitch-yaw robot (joints yaw, pitch, yaw, ... from the
//     head) and a yaw-only one, a round of widths every 10 ms;
//  2. the live twin in real time behind the simulated controller: nine
//     modules getting a round of widths every 100 ms and read 30 times a
//     second as the floor view does, for 10 s: share of a core (goal: below 5 %);
//  3. amplitude 10..60 degrees for nine modules: the table, and the plot
//     written to the file given as the first argument (default
//     gait-lab-amplitude.png in the current folder).
#include "gait/gait_family.h"
#include "gait/undulation.h"
#include "gait_lab/lab_plot.h"
#include "gait_lab/lab_run.h"
#include "sim/live_twin.h"

#include <QGuiApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

double cpu_s(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void lab_pace() {
    snake::lab::LabOptions options;
    options.cycles = 48;  // and two of warm-up: 100 simulated seconds
    snake::lab::LabResult result;
    std::string error;
    const double start = cpu_s(CLOCK_THREAD_CPUTIME_ID);
    if (!snake::lab::run_from_options(options, &result, &error)) {
        std::printf("lab pace: %s\n", error.c_str());
        return;
    }
    const double used = cpu_s(CLOCK_THREAD_CPUTIME_ID) - start;
    const double simulated = (options.cycles + result.warm_up_cycles) * result.cycle_s;
    std::printf(
        "lab pace: %.0f simulated s in %.2f s of one core: %.0f simulated seconds per second (goal >= 50)\n",
        simulated, used, simulated / used);
    std::printf("          %s\n", snake::lab::result_line(result).c_str());
}

void family_pace() {
    using snake::FamilyWave;
    using snake::GaitFamily;
    using snake::JointAxis;
    constexpr double kPeriod_s = 2, kSimulated_s = 60, kTick_s = 0.01;
    for (const bool pitch_yaw : {false, true}) {
        snake::sim::TwinParameters robot;
        if (pitch_yaw)
            for (int j = 0; j < robot.modules; ++j)
                robot.axes.push_back(j % 2 ? JointAxis::Pitch : JointAxis::Yaw);
        for (const GaitFamily family : snake::kGaitFamilies) {
            const FamilyWave wave = family == GaitFamily::Undulation    ? FamilyWave{family, 30, 0, 40, 0}
                                    : family == GaitFamily::Sidewinding ? FamilyWave{family, 30, 15, 40, 0}
                                                                        : FamilyWave{family, 10, 0, 0, 0};
            std::string error;
            auto twin = snake::sim::SnakeTwin::create(robot, &error);
            if (!twin) {
                std::printf("family pace: %s\n", error.c_str());
                return;
            }
            const double start = cpu_s(CLOCK_THREAD_CPUTIME_ID);
            while (twin->time_s() < kSimulated_s) {
                const double phase = 2 * std::numbers::pi * twin->time_s() / kPeriod_s;
                for (int j = 0; j < twin->modules(); ++j)
                    twin->command_width(j, snake::plain_width_for_angle(snake::family_angle(
                                               wave, robot.axis(j), j, twin->modules(), phase)));
                twin->advance(kTick_s);
            }
            const double used = cpu_s(CLOCK_THREAD_CPUTIME_ID) - start;
            const snake::sim::FloorPoint c = twin->centre();
            std::printf(
                "twin pace, %s robot, %s: %.0f simulated seconds per second of one core (goal >= 50); "
                "%.0f mm from the start\n",
                pitch_yaw ? "pitch-yaw" : "yaw-only", std::string(snake::family_name(family)).c_str(),
                kSimulated_s / used, std::hypot(c.x, c.y));
        }
    }
}

void live_twin_cpu() {
    using Clock = snake::sim::LiveTwin::Clock;
    snake::sim::RobotModel model;
    auto twin = std::make_shared<snake::sim::LiveTwin>();
    model.set_twin(twin);
    model.on_frame("SO", Clock::now());
    for (int i = 0; i < 9; ++i) model.on_frame("SE0" + std::to_string(i), Clock::now());
    constexpr auto kRun = 10s;
    const Clock::time_point start = Clock::now();
    const double cpu_start = cpu_s(CLOCK_PROCESS_CPUTIME_ID);
    Clock::time_point next_round = start, next_read = start;
    snake::sim::TwinPicture picture;
    while (Clock::now() - start < kRun) {
        const Clock::time_point now = Clock::now();
        if (now >= next_round) {
            const double phase =
                2 * std::numbers::pi * std::chrono::duration<double>(now - start).count() / 2.0;
            for (int i = 0; i < 9; ++i) {
                const double angle = 30 * std::sin(phase - i * 40 * std::numbers::pi / 180);
                char frame[16];
                std::snprintf(frame, sizeof frame, "SW0%d%04x", i,
                              static_cast<unsigned>(std::lround(1500 + angle * 1000 / 90)));
                model.on_frame(frame, now);
            }
            next_round += 100ms;
        }
        if (now >= next_read) {
            picture = twin->picture(now);
            next_read += 33ms;
        }
        std::this_thread::sleep_until(std::min(next_round, next_read));
    }
    const double used = cpu_s(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf(
        "live twin: %.1f %% of a core for nine modules in real time (goal < 5 %%); "
        "%.1f simulated s in %.1f s; it crawled %.0f mm net at %.0f mm/s\n",
        100 * used / wall, twin->simulated_s(), wall, picture.net_mm, picture.speed_mm_s);
}

void amplitude_sweep(const std::string& plot_file) {
    snake::lab::LabOptions options;
    options.sweeps = {snake::lab::Sweep{"amplitude", 10, 60, 10}};
    std::vector<snake::lab::SweepRow> rows;
    std::string error;
    if (!snake::lab::run_sweep(options, &rows, &error)) {
        std::printf("amplitude sweep: %s\n", error.c_str());
        return;
    }
    std::printf("amplitude sweep, nine modules, lag 40 degrees, 2 s cycle, default floor:\n%s",
                snake::lab::sweep_table({"amplitude"}, rows).c_str());
    if (!snake::lab::save_sweep_plot({"amplitude"}, rows, plot_file, &error))
        std::printf("%s\n", error.c_str());
    else
        std::printf("plot: %s\n", plot_file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // the plot's fonts
    lab_pace();
    family_pace();
    live_twin_cpu();
    amplitude_sweep(argc > 1 ? argv[1] : "gait-lab-amplitude.png");
    return 0;
}
