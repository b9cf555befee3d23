// A gait found in the lab, saved and run again: the file the lab writes is
// the gait the console's drive runs (and it crawls as the lab measured), and
// the script exported from it sends the robot what the drive sends.
#include "drive/drive.h"
#include "gait_lab/gait_lab.h"
#include "gait_lab/lab_console.h"
#include "gait_lab/lab_options.h"
#include "gait_library/gait_preset.h"
#include "gait_library/gait_script.h"
#include "lab_program.h"
#include "script/script_loader.h"
#include "script/script_runner.h"
#include "support/data_home.h"
#include "support/program_run.h"
#include "support/recorders.h"
#include "support/recording_files.h"
#include "support/script_files.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace snake::lab {
namespace {

using testing::ProgramRun;

// The gait as the Drive window and --drive gait= run it: the saved gait's
// targets on the console's drive, on the floor it was found on.
LabResult drive_saved_gait(const GaitPreset& g, int cycles) {
    std::string error;
    LabResult r;
    auto gait = make_drive_gait(g.modules, gait_targets(g), &error);
    EXPECT_TRUE(gait && gait->begin("", &error)) << error;
    if (!gait) return r;
    sim::TwinParameters robot;
    robot.modules = g.modules;
    robot.friction = {g.friction.forward, g.friction.backward, g.friction.sideways};
    EXPECT_TRUE(run_lab(*gait, robot, cycles, &r, &error)) << error;
    return r;
}

TEST(SavedGait, TheConsolesDriveCrawlsTheSavedGaitAsTheLabMeasured) {
    testing::TemporaryDataHome home;  // the lab started here inherits it
    const QStringList found = {"--modules", "7",   "--amplitude", "35",   "--lag",      "50",
                               "--period",  "1.7", "--turn",      "3",    "--friction", "sideways=1.5",
                               "--cycles",  "4",   "--save-gait", "crawl"};
    const ProgramRun first = run_lab_program(found);
    ASSERT_EQ(first.exit_code, 0) << first.err.toStdString();
    EXPECT_TRUE(first.err.contains("saved the gait crawl")) << first.err.toStdString();
    const GaitRead read = load_gait(QStringLiteral("crawl"));
    ASSERT_TRUE(read.ok()) << read.message().toStdString();
    const GaitPreset& g = *read.gait;
    EXPECT_EQ(g.modules, 7);
    EXPECT_EQ(g.friction.sideways, 1.5);
    // What the lab printed is what it saved.
    EXPECT_TRUE(first.out.contains(QByteArray::number(g.speed_bl_per_cycle, 'f', 3) + " body lengths"))
        << first.out.toStdString();
    EXPECT_TRUE(first.out.contains("(" + QByteArray::number(g.speed_mm_s, 'f', 1) + " mm/s)"))
        << first.out.toStdString();
    ASSERT_GT(g.speed_bl_per_cycle, 0.1) << "the gait crawls";

    const LabResult again = drive_saved_gait(g, 4);
    EXPECT_NEAR(again.speed_body_lengths_per_cycle, g.speed_bl_per_cycle, 0.05 * g.speed_bl_per_cycle);

    // Saving under the same name again replaces the gait, and says so.
    QStringList wider = found;
    wider[wider.indexOf("--amplitude") + 1] = QStringLiteral("45");
    wider[wider.indexOf("--cycles") + 1] = QStringLiteral("1");
    const ProgramRun second = run_lab_program(wider);
    ASSERT_EQ(second.exit_code, 0) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains("replaced the saved gait crawl")) << second.err.toStdString();
    EXPECT_EQ(load_gait(QStringLiteral("crawl")).gait->amplitude_deg, 45);
}

// The gait a search found is saved and exported with the values its run
// line was measured with, not the options' starting values.
TEST(SavedGait, ASearchSavesAndExportsTheGaitItFound) {
    testing::TemporaryDataHome home;
    const QString script =
        QDir(QString::fromUtf8(qgetenv("XDG_DATA_HOME"))).filePath(QStringLiteral("found.sna"));
    const ProgramRun r =
        run_lab_program({"--modules", "9", "--period", "1", "--cycles", "2", "--optimise", "speed", "--over",
                         "amplitude=20:50", "--budget", "6", "--save-gait", "found", "--export-sna", script});
    ASSERT_EQ(r.exit_code, 0) << r.err.toStdString();
    const GaitRead read = load_gait(QStringLiteral("found"));
    ASSERT_TRUE(read.ok()) << read.message().toStdString();
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
    EXPECT_EQ(lines[1].toStdString(),
              "amplitude " + QByteArray::number(read.gait->amplitude_deg, 'f', 1).toStdString() + "°");
    EXPECT_NE(read.gait->amplitude_deg, 30) << "not the starting amplitude";
    EXPECT_TRUE(
        lines[0].contains(QByteArray::number(read.gait->speed_bl_per_cycle, 'f', 3) + " body lengths"));
    QFile sna(script);
    ASSERT_TRUE(sna.open(QIODevice::ReadOnly));
    EXPECT_TRUE(sna.readLine().contains("amplitude " + QByteArray::number(read.gait->amplitude_deg, 'g', 6)))
        << "the script's heading names the gait found";
}

// The gait the lab saves names its family and pitch amplitude, given or
// found by a search over the families; the search's answer names the
// family by its name.
TEST(SavedGait, TheSavedGaitNamesItsFamily) {
    testing::TemporaryDataHome home;
    const ProgramRun given =
        run_lab_program({"--modules", "5", "--family", "sidewinding", "--pitch-amplitude", "12.5", "--cycles",
                         "2", "--save-gait", "lifting"});
    ASSERT_EQ(given.exit_code, 0) << given.err.toStdString();
    const GaitRead lifting = load_gait(QStringLiteral("lifting"));
    ASSERT_TRUE(lifting.ok()) << lifting.message().toStdString();
    EXPECT_EQ(lifting.gait->family, GaitFamily::Sidewinding);
    EXPECT_EQ(lifting.gait->pitch_amplitude_deg, 12.5);

    const ProgramRun found =
        run_lab_program({"--modules", "5", "--cycles", "2", "--optimise", "speed", "--over", "family=0:2",
                         "--budget", "4", "--save-gait", "found"});
    ASSERT_EQ(found.exit_code, 0) << found.err.toStdString();
    const GaitRead read = load_gait(QStringLiteral("found"));
    ASSERT_TRUE(read.ok()) << read.message().toStdString();
    const QList<QByteArray> lines = found.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << found.out.toStdString();
    EXPECT_EQ(lines[1].toStdString(), "family " + std::string(family_name(read.gait->family)));
}

TEST(SavedGait, WhatTheLabRefusesToSaveOrExport) {
    testing::ScriptFiles files;
    const struct {
        QStringList args;
        int exit_code;
        const char* said;
    } cases[] = {
        {{"--save-gait", "../crawl"}, 2, "no plain file name"},
        {{"--save-gait", ""}, 2, "--save-gait needs a name"},
        {{"--save-gait", "a", "--save-gait", "b"}, 2, "given twice"},
        {{"--save-gait", "a", "--sweep", "amplitude=20:40:10"}, 2, "give no --sweep"},
        {{"--export-sna", files.path("x.sna"), "--script", files.write("$1\nSW 0 1000\nGO 1\n")},
         2,
         "take the undulation"},
        // Nine modules of one width every 20 ms: a cycle of a minute does not fit the loader.
        {{"--period", "60", "--export-sna", files.path("long.sna")}, 1, "at most 1000"},
        // Nor do three rounds a cycle make a wave.
        {{"--period", "0.7", "--export-sna", files.path("fast.sna")}, 1, "fewer than the 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        expect_refused(run_lab_program(c.args), c.exit_code, c.said);
    }
    EXPECT_FALSE(QFile::exists(files.path("long.sna")));
}

struct Width {
    double at_s;  // the moment the width was decided (the drive's tick, the script's round)
    int channel;
    int width;
};

// The recording's width frames ("SW0305dc": channel 3, 1500 us) with their
// times since the first.
std::vector<Width> recorded_widths(const QString& path) {
    std::vector<Width> out;
    for (const testing::SentFrame& f : testing::sent_frames(path)) {
        if (!f.frame.starts_with("SW")) continue;
        bool ok_c = false, ok_w = false;
        const QByteArray frame = QByteArray::fromStdString(f.frame);
        const int channel = frame.mid(2, 2).toInt(&ok_c, 16);
        const int width = frame.mid(4, 4).toInt(&ok_w, 16);
        EXPECT_TRUE(ok_c && ok_w) << f.frame;
        out.push_back({f.at_s, channel, width});
    }
    const double first = out.empty() ? 0 : out.front().at_s;
    for (Width& w : out) w.at_s -= first;
    return out;
}

TEST(SavedGait, TheExportedScriptSendsWhatTheDriveSends) {
    // Mirrored and trimmed servos, two joints swapped, one channel's limits
    // narrow enough to hold the swing: the script carries the widths the
    // console's placement gives this robot.
    RobotProfile robot;
    robot.name = QStringLiteral("wired");
    std::swap(robot.channels[0].joint, robot.channels[3].joint);
    robot.channels[1].direction = -1;
    robot.channels[2].trim = 60;
    robot.channels[4].lowest = 1400;
    robot.channels[4].highest = 1650;
    GaitPreset g;
    g.name = QStringLiteral("wave");
    g.modules = 5;
    g.amplitude_deg = 30;
    g.lag_deg = 45;
    g.period_s = 1.3;
    g.turn_deg = 8;

    const GaitScript script = gait_script(g, robot);
    ASSERT_TRUE(script.ok()) << script.error.toStdString();
    EXPECT_EQ(script.rounds_per_cycle, 13);  // 1300 ms in rounds of 5 widths 20 ms apart
    testing::ScriptFiles files;
    const QString path = files.write(script.text, QStringLiteral("wave.sna"));
    const double seconds = script.start_rounds * script.round_ms / 1000.0 + 2.5 * g.period_s;

    // The drive, each width at its tick.
    std::vector<Width> drive_widths;
    {
        LabConsole lab(robot);
        Drive& drive = lab.station().drive();
        drive.set_modules(g.modules);
        drive.set_targets(gait_targets(g));
        drive.set_frame_listener([&](int channel, int width) {
            drive_widths.push_back({lab.now_s(), channel, width});
        });
        drive.start();
        lab.run_until(seconds);
        drive.halt();
    }
    ASSERT_FALSE(drive_widths.empty());
    const double first_tick = drive_widths.front().at_s;
    for (Width& w : drive_widths) w.at_s -= first_tick;

    // The script, read by the console's loader and played by its runner as Auto plays it.
    std::vector<Width> script_widths;
    {
        LabConsole lab(robot);
        std::string why;
        ASSERT_TRUE(lab.record_to(files.path("script.rec").toStdString(), &why)) << why;
        testing::MessageRecorder said;
        load_script(lab.console().script(), path);
        EXPECT_TRUE(said.messages.isEmpty()) << said.messages.join('\n').toStdString();
        EXPECT_EQ(lab.console().script().instruction_count, script.rows);
        ScriptRunner& runner = lab.station().script_runner();
        runner.start_auto();
        lab.run_until(0.3 + seconds);
        lab.console().stop_everything();
        EXPECT_TRUE(said.messages.isEmpty()) << "no row refused: " << said.messages.join('\n').toStdString();
        lab.console().recording().stop();
        script_widths = recorded_widths(files.path("script.rec"));
    }
    // A round's widths go out 20 ms apart, decided at its first.
    const int per_round = g.modules;
    for (std::size_t n = 0; n < script_widths.size(); ++n)
        script_widths[n].at_s -= 0.020 * double(n % per_round);
    ASSERT_GT(script_widths.size(),
              std::size_t(per_round) * (script.start_rounds + script.rounds_per_cycle + 4))
        << "the loop goes round again";

    // Each channel's widths as the drive sent them, and how far one tick moves them.
    std::map<int, std::vector<Width>> by_channel;
    for (const Width& w : drive_widths) by_channel[w.channel].push_back(w);
    std::map<int, int> tick_step;
    for (const auto& [channel, widths] : by_channel)
        for (std::size_t k = 1; k < widths.size(); ++k)
            tick_step[channel] =
                std::max(tick_step[channel], std::abs(widths[k].width - widths[k - 1].width));
    ASSERT_EQ(by_channel.size(), std::size_t(g.modules));

    int compared = 0;
    std::map<int, std::pair<int, int>> swing;  // the script's lowest and highest per channel
    for (const Width& s : script_widths) {
        const auto& widths = by_channel[s.channel];
        ASSERT_FALSE(widths.empty()) << "the drive never sent channel " << s.channel;
        // The drive's width in effect when the script's round was decided.
        auto after = std::upper_bound(widths.begin(), widths.end(), s.at_s + 1e-6,
                                      [](double t, const Width& w) { return t < w.at_s; });
        if (after == widths.begin()) continue;
        const int drive_width = std::prev(after)->width;
        EXPECT_LE(std::abs(s.width - drive_width), tick_step[s.channel] + 1)
            << "channel " << s.channel << " at " << s.at_s << " s";
        auto& [lo, hi] = swing.try_emplace(s.channel, s.width, s.width).first->second;
        lo = std::min(lo, s.width), hi = std::max(hi, s.width);
        ++compared;
    }
    EXPECT_GT(compared, 100);
    for (const int channel : {0, 1, 2, 3}) {
        SCOPED_TRACE(channel);
        // A tick's step is small against the swing the comparison covers.
        EXPECT_GT(swing[channel].second - swing[channel].first, 4 * tick_step[channel]);
    }
    EXPECT_EQ(swing[4].first, 1400) << "the narrow channel is held at its limits";
    EXPECT_EQ(swing[4].second, 1650);
}

}  // namespace
}  // namespace snake::lab
