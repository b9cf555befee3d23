// The lab runs the console's own senders on virtual time: what its line
// carries is what the console sends a controller in real time, frame for
// frame and moment for moment. Both sides are read from the console's
// recording of the line.
#include "drive/drive.h"
#include "gait/sine_gait.h"
#include "gait/sine_presets.h"
#include "gait/wave_gait.h"
#include "gait_lab/lab_console.h"
#include "profile/robot_profile.h"
#include "script/script_loader.h"
#include "script/script_runner.h"
#include "support/event_loop.h"
#include "support/paced_reader.h"
#include "support/recording_files.h"
#include "support/script_files.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace snake::lab {
namespace {

constexpr double kByte_s = 10.0 / 9600;
// How late a timer of a busy test machine may wake.
constexpr double kJitter_s = 0.03;
// A real run is measured again when the machine did not keep time: a tick
// that wakes late may find the line free where the lab's found it busy, and
// the real sender then goes a tick ahead of the lab from there on. A fault
// of the lab's timing shows in every run; a busy machine seldom in three.
constexpr int kRealRuns = 3;

using Sent = testing::SentFrame;
using testing::sent_frames;

// Starts one of the station's senders; Esc stops it.
using Start = std::function<void(Station&)>;

std::vector<Sent> run_in_real_time(const Start& start, double seconds, const QString& file) {
    testing::PacedReader far_end(960);
    EXPECT_TRUE(far_end.ok());
    Station station(far_end.path());
    Console& console = station.console();
    QString why;
    EXPECT_TRUE(console.recording().start(file, far_end.path(), &why)) << why.toStdString();
    EXPECT_TRUE(console.connect_port());
    start(station);
    // Woken by every event: a wait that sleeps between events would make
    // the console's timers late by the sleep.
    testing::run_for(static_cast<int>(seconds * 1000));
    console.stop_everything();
    console.recording().stop();
    return sent_frames(file);
}

std::vector<Sent> run_in_the_lab(const Start& start, double seconds, const QString& file) {
    LabConsole lab;
    std::string why;
    EXPECT_TRUE(lab.record_to(file.toStdString(), &why)) << why;
    start(lab.station());
    lab.run_until(seconds);
    lab.console().stop_everything();
    lab.console().recording().stop();
    QFile recorded(file);
    EXPECT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_TRUE(recorded.readLine().contains("simulated clock")) << "the header says whose times these are";
    return sent_frames(file);
}

TEST(LabAndConsole, TheLabsLineCarriesWhatTheConsoleSends) {
    testing::ScriptFiles files;
    const QString script = files.write("timer 40\n$1\nSW 0 1000\nSW 1 2000\nSW 0 2000\nSW 1 1000\nGO 1\n");
    const struct {
        const char* what;
        Start start;
    } cases[] = {
        {"the sine gait, nine modules, Timer 20, a travelling wave",
         [](Station& station) {
             station.sine_gait().start(travelling_wave(designed_sine_inputs(9, QStringLiteral("20"))));
         }},
        {"the Dr gait", [](Station& station) { station.wave_gait().start(WaveMode::Dr); }},
        {"a looping script",
         [&](Station& station) {
             load_script(station.console().script(), script);
             station.script_runner().start_auto();
         }},
    };
    int n = 0;  // a recording appends: each run a file of its own
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Sent> lab =
            run_in_the_lab(c.start, 1.5, files.path(QStringLiteral("lab%1.rec").arg(++n)));
        ASSERT_GT(lab.size(), 10u);
        // Each real run against the lab: the frames one for one (the real
        // run may end a tick sooner or later), and the worst moment.
        struct Agreement {
            std::size_t compared = 0, count_gap = 0;
            std::optional<std::size_t> first_other_frame;
            double worst = 0;
            bool holds() const {
                return count_gap <= 9 && !first_other_frame && worst <= kByte_s + kJitter_s;
            }
        } a;
        std::vector<Sent> real;
        for (int attempt = 1; attempt <= kRealRuns; ++attempt) {
            real = run_in_real_time(c.start, 1.5, files.path(QStringLiteral("real%1.rec").arg(++n)));
            a = {};
            a.compared = std::min(lab.size(), real.size());
            a.count_gap = std::max(lab.size(), real.size()) - a.compared;
            for (std::size_t k = 0; k < a.compared; ++k) {
                if (lab[k].frame != real[k].frame && !a.first_other_frame) a.first_other_frame = k;
                a.worst = std::max(a.worst, std::abs(lab[k].at_s - real[k].at_s));
            }
            std::printf("%s, real run %d: %zu frames, the real moments within %.1f ms of the lab's\n", c.what,
                        attempt, a.compared, a.worst * 1000);
            if (a.holds()) break;
        }
        EXPECT_LE(a.count_gap, 9u);
        if (a.first_other_frame)
            ADD_FAILURE() << "frame " << *a.first_other_frame << ": the lab sent "
                          << lab[*a.first_other_frame].frame << ", the console "
                          << real[*a.first_other_frame].frame;
        EXPECT_LE(a.worst, kByte_s + kJitter_s);
    }
}

// The drive takes its steps from the time that passed, so a timer that
// wakes late changes which widths go out: the preparation, the order of the
// channels and each channel's swing and rhythm agree, in every family, on a
// robot whose joints alternate yaw and pitch from the head.
TEST(LabAndConsole, TheLabsDriveIsTheConsolesDriveInEveryFamily) {
    RobotProfile pitch_yaw;
    for (int channel = 0; channel < servo::kChannels; ++channel)
        pitch_yaw.channels[size_t(channel)].axis = channel % 2 == 0 ? JointAxis::Yaw : JointAxis::Pitch;
    // 30 degrees is 333 us either side of the centre, 20 degrees 222 us.
    const struct {
        GaitFamily family;
        double yaw_swing_us, pitch_swing_us;  // 0: the joints stay straight
    } cases[] = {
        {GaitFamily::Undulation, 333.3, 0},
        {GaitFamily::Sidewinding, 333.3, 222.2},
        {GaitFamily::Rolling, 333.3, 333.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(family_name(c.family)));
        testing::ScriptFiles files;
        const Start drive = [&](Station& station) {
            station.console().set_profile(pitch_yaw);
            Drive& d = station.drive();
            d.set_modules(5);
            d.set_targets({30, 40, 0.5, 0, c.family, 20});
            d.start();
        };
        constexpr double kRun_s = 5.2;
        const std::vector<Sent> lab = run_in_the_lab(drive, kRun_s, files.path(QStringLiteral("lab.rec")));
        const std::vector<Sent> real =
            run_in_real_time(drive, kRun_s, files.path(QStringLiteral("real.rec")));
        ASSERT_GT(lab.size(), 7u);
        ASSERT_GT(real.size(), 7u);
        for (std::size_t k = 0; k < 7; ++k)
            EXPECT_EQ(lab[k].frame, real[k].frame) << "the preparation, frame " << k;
        for (std::size_t k = 7; k < 12; ++k)
            EXPECT_EQ(lab[k].frame, real[k].frame) << "the straight body, frame " << k;

        struct Swing {
            int lowest = 3000, highest = 0;
            std::vector<double> rises;  // moments the width passed the centre upwards
        };
        const auto swings = [](const std::vector<Sent>& sent) {
            std::map<int, Swing> by_channel;
            std::map<int, int> last;
            for (const Sent& s : sent) {
                if (s.frame.size() != 8 || !s.frame.starts_with("SW0")) continue;
                const int channel = s.frame[3] - '0';
                const int width = std::stoi(s.frame.substr(4), nullptr, 16);
                Swing& w = by_channel[channel];
                if (s.at_s > 2.0) {  // the ramp and the speed are in
                    w.lowest = std::min(w.lowest, width);
                    w.highest = std::max(w.highest, width);
                }
                if (last.contains(channel) && last[channel] < 1500 && width >= 1500 && s.at_s > 0.8)
                    w.rises.push_back(s.at_s);
                last[channel] = width;
            }
            return by_channel;
        };
        const auto in_lab = swings(lab), in_real = swings(real);
        ASSERT_EQ(in_lab.size(), 5u);
        for (const auto& [channel, l] : in_lab) {
            SCOPED_TRACE(channel);
            ASSERT_TRUE(in_real.contains(channel));
            const Swing& r = in_real.at(channel);
            const double expected = channel % 2 == 0 ? c.yaw_swing_us : c.pitch_swing_us;
            if (expected == 0) {
                // Only the straight body went out to it, in both.
                EXPECT_EQ(l.highest, 0) << "nothing after the start";
                EXPECT_EQ(r.highest, 0) << "nothing after the start";
                continue;
            }
            const double amplitude = (l.highest - l.lowest) / 2.0;
            EXPECT_NEAR(amplitude, expected, 0.1 * expected);
            EXPECT_NEAR((r.highest - r.lowest) / 2.0, amplitude, 0.05 * amplitude);
            ASSERT_GE(l.rises.size(), 2u);
            // A rise near either end of the window may fall in one run only.
            ASSERT_GE(r.rises.size(), 2u);
            const double period = l.rises.back() - l.rises[l.rises.size() - 2];
            EXPECT_NEAR(period, 2.0, 0.1);
            EXPECT_NEAR(r.rises.back() - r.rises[r.rises.size() - 2], period, 0.05 * period);
        }
    }
}

}  // namespace
}  // namespace snake::lab
