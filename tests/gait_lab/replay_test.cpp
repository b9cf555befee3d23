// A recording of the line played through the twin: what the console drove
// on the simulated robot, replayed, goes as far and turns as much; and what
// is no recording is refused by name.
#include "gait_lab/lab_replay.h"
#include "support/program_run.h"
#include "support/recording_files.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace snake::lab {
namespace {

using testing::ProgramRun;
namespace io = snake::testing;

ProgramRun run(const QString& program, const QStringList& args, const QTemporaryDir& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Settings and profiles of the test's own.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    return testing::run_program(program, args, 60000, env);
}

// "net D mm ..., heading change H degrees" in a program's output: the
// centre's net displacement and the body's turn.
bool figures(const QByteArray& out, double* distance, double* heading) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("net (-?[0-9.]+) mm[^\n]*, heading change (-?[0-9.]+) degrees"))
            .match(QString::fromUtf8(out));
    if (!m.hasMatch()) return false;
    *distance = m.captured(1).toDouble();
    *heading = m.captured(2).toDouble();
    return true;
}

TEST(Replay, ADriveRecordedOnTheSimulatedRobotReplaysAsItsTwinMeasuredIt) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString recording = home.filePath(QStringLiteral("drive.rec"));
    const ProgramRun live =
        run(QStringLiteral(SNAKE_CONSOLE_PROGRAM),
            {"--simulate", "--drive", "speed=0.5,turn=6", "--for", "4", "--record", recording}, home);
    ASSERT_EQ(live.exit_code, 0) << live.err.toStdString();
    double live_distance = 0, live_heading = 0;
    ASSERT_TRUE(figures(live.out, &live_distance, &live_heading)) << live.out.toStdString();
    ASSERT_GT(live_distance, 300) << "it crawled";
    ASSERT_GT(std::abs(live_heading), 10) << "and turned";
    // A drive that failed (its gait cannot be read: nothing was sent) has no
    // twin's figures to hold a replay against.
    const ProgramRun failed = run(QStringLiteral(SNAKE_CONSOLE_PROGRAM),
                                  {"--simulate", "--drive", "gait=missing", "--for", "1"}, home);
    EXPECT_EQ(failed.exit_code, 1) << failed.err.toStdString();
    EXPECT_FALSE(failed.out.contains("twin:")) << failed.out.toStdString();

    const QString plot = home.filePath(QStringLiteral("path.png"));
    const ProgramRun replayed =
        run(QStringLiteral(SNAKE_GAIT_LAB), {"--replay", recording, "--plot", plot}, home);
    ASSERT_EQ(replayed.exit_code, 0) << replayed.err.toStdString();
    double distance = 0, heading = 0;
    ASSERT_TRUE(figures(replayed.out, &distance, &heading)) << replayed.out.toStdString();
    EXPECT_NEAR(distance, live_distance, 0.02 * live_distance);
    EXPECT_NEAR(heading, live_heading, 0.02 * std::abs(live_heading));
    EXPECT_TRUE(replayed.out.contains("servos on")) << replayed.out.toStdString();
    QFile png(plot);
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    EXPECT_TRUE(png.read(8).startsWith("\x89PNG"));
}

TEST(Replay, WhatIsNoWholeRecordingIsRefusedByName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string header = io::kRecordingHeader;
    const std::string so = io::recorded_line(0, "SO");
    const std::string sw = io::recorded_line(0.1, "SW0005dc");
    const struct {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"a script", "SO\nSW0005dc\n", "not a recording of the line"},
        {"cut off", header + so + sw.substr(0, 10), "cut off in the middle of its last line"},
        {"a line of something else", header + so + "hello\n", "line 3: not a line of a recording"},
        {"time going back", header + sw + so, "line 3: its time is earlier"},
        {"nothing sent", header + io::recorded_line(0, "OK", LineDirection::Received), "sends no frame"},
        {"too long", header + so + io::recorded_line(5 * 3600, "SF"), "longer than the 4 hours"},
        {"empty", "", "not a recording of the line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name) + ".rec");
        ASSERT_TRUE(io::write_file(path, c.bytes));
        Replay replay;
        std::string error;
        EXPECT_FALSE(read_recording(path.toStdString(), &replay, &error));
        EXPECT_NE(error.find(path.toStdString()), std::string::npos) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
    // A file recorded to twice replays its last recording.
    const QString twice = dir.filePath(QStringLiteral("twice.rec"));
    ASSERT_TRUE(io::write_file(twice, header + so + sw + header + io::recorded_line(8, "SF")));
    Replay replay;
    std::string error;
    ASSERT_TRUE(read_recording(twice.toStdString(), &replay, &error)) << error;
    EXPECT_EQ(replay.recordings, 2);
    ASSERT_EQ(replay.frames.size(), 1u);
    EXPECT_EQ(replay.frames[0].bytes, "SF\r");

    // Through the program: the reason, exit 1, and no plot.
    QTemporaryDir home;
    const QString plot = dir.filePath(QStringLiteral("never.png"));
    const ProgramRun r = run(QStringLiteral(SNAKE_GAIT_LAB),
                             {"--replay", dir.filePath(QStringLiteral("cut off.rec")), "--plot", plot}, home);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.contains("cut off in the middle")) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(plot));
    // A gait's options, or a module count the recording decides, make no sense with --replay: exit 2.
    for (const QStringList& gait : {QStringList{"--amplitude", "30"}, QStringList{"--modules", "4"}}) {
        const ProgramRun both_asked =
            run(QStringLiteral(SNAKE_GAIT_LAB), QStringList{"--replay", twice} + gait, home);
        EXPECT_EQ(both_asked.exit_code, 2) << gait.join(u' ').toStdString();
        EXPECT_TRUE(both_asked.err.contains("--replay plays what the recording sent"))
            << both_asked.err.toStdString();
    }
}

}  // namespace
}  // namespace snake::lab
