// The station is the one owner of every sender: the windows command the
// station's own, so what a window starts the station stops, whichever
// window (or none) is open.
#include "station/station.h"

#include "support/fake_console.h"
#include "ui/drive_window.h"
#include "ui/pose_window.h"
#include "ui/sinfo_window.h"
#include "ui/snake_window.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace snake;
using namespace snake::testing;

namespace {

class StationTest : public FakeStationTest {};

TEST_F(StationTest, TheWindowsCommandTheStationsOwnSenders) {
    TForm2 form2(station);
    TForm1 form1(station, form2);
    DriveWindow drive(station, 4, false);
    PoseWindow pose(station);
    EXPECT_EQ(&form1.script_runner(), &station.script_runner());
    EXPECT_EQ(&form2.gait, &station.sine_gait());
    EXPECT_EQ(&drive.drive(), &station.drive());
    EXPECT_EQ(&pose.sender(), &station.pose_sender());
    EXPECT_EQ(&pose.player(), &station.pose_player());

    // What the main window starts runs on the station's senders, and the
    // station's Esc stops it.
    form1.DR_butClick();
    EXPECT_TRUE(console.wave_timer().is_on());
    EXPECT_EQ(form1.gait_mode(), station.wave_gait().mode());
    console.stop_everything();
    EXPECT_FALSE(console.wave_timer().is_on());
}

TEST_F(StationTest, EscStopsEverySenderItOwnsWithNoWindowOpen) {
    // Each sender started on the station alone; Esc (the console's stop)
    // leaves none of them running and nothing queued.
    station.pose_sequence().add(PoseStep{1000, {{0, 1200}}});
    station.pose_sequence().add(PoseStep{1000, {{0, 1800}}});
    const struct {
        const char* name;
        std::function<void()> start;
        std::function<bool()> running;
    } cases[] = {
        {"wave gait", [&] { station.wave_gait().start(WaveMode::Pa); },
         [&] { return console.wave_timer().is_on(); }},
        {"sine gait", [&] { station.sine_gait().start(designed_sine_inputs(4, QStringLiteral("100"))); },
         [&] { return station.sine_gait().running(); }},
        {"drive", [&] { station.drive().start(); }, [&] { return station.drive().running(); }},
        {"pose sequence", [&] { station.pose_player().play(true); },
         [&] { return station.pose_player().playing(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.start();
        ASSERT_TRUE(c.running());
        console.stop_everything();
        EXPECT_FALSE(c.running());
        EXPECT_TRUE(link.idle());
        device->written.clear();
        run_for(300);
        EXPECT_TRUE(device->written.isEmpty()) << device->written.toStdString();
    }
    EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.join(" | ").toStdString();
}

// Stopping one sender takes its own frames off the line and leaves the
// others': the operator's typed command behind a pose play still goes.
TEST_F(StationTest, StoppingThePosingDropsItsFramesAndNoOneElses) {
    station.pose_sequence().add(PoseStep{1000, {{0, 1200}, {1, 1300}, {2, 1400}}});
    const struct {
        const char* name;
        std::function<void()> start;
        std::function<void()> stop;
        QByteArray first_frame;  // the sender's, awaiting its reply when it stops
    } cases[] = {
        {"pose player", [&] { station.pose_player().play(false); }, [&] { station.pose_player().stop(); },
         "SW0004b0\r"},
        {"pose sliders",
         [&] {
             station.pose_sender().set_width(3, 1700);
             station.pose_sender().set_width(4, 1800);
             station.pose_sender().drain();
         },
         [&] { station.pose_sender().stop(); }, "SW0306a4\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer_every_frame({});  // replies on, none come yet
        // The sender's first frame awaits its reply, its others wait behind
        // it, and then the operator types a command.
        c.start();
        ASSERT_TRUE(console.dispatch(&CSnake::write_SW, 6, 1600));
        ASSERT_FALSE(link.idle());
        c.stop();
        for (int reply = 0; reply < 4 && !link.idle(); ++reply) {
            device->arrive("OK\r");
            run_for(20);
        }
        run_for(200);
        EXPECT_TRUE(link.idle());
        EXPECT_EQ(device->written, c.first_frame + "SW060640\r");
        EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.join(" | ").toStdString();
        console.stop_everything();
        switch_feedback(false);
    }
}

// The operator's saves go through the station: a name that is a FIFO is
// refused at once (an open for writing once waited there for a reader, and
// the window with it), and a file is written whole.
TEST_F(StationTest, SavesRefuseAPipeAtOnceAndWriteAFileWhole) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    station.pose_sequence().add(PoseStep{500, {{0, 1200}}});
    const struct {
        const char* name;
        std::function<bool(const QString&)> save;
        QByteArray begins;  // a saved file's first bytes
    } cases[] = {
        {"log", [&](const QString& path) { return station.save_log(path, QStringLiteral("SW0004b0")); },
         "SW0004b0\n"},
        {"sine table",
         [&](const QString& path) {
             return station.save_sine_table(path, designed_sine_inputs(4, QStringLiteral("100")));
         },
         "{"},
        {"pose script", [&](const QString& path) { return station.export_pose_script(path, false); }, ""},
        {"robot profile",
         [&](const QString& path) { return station.profile_keeper().save_as(console.profile(), path); }, "{"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.messages.clear();
        EXPECT_FALSE(c.save(fifo));
        ASSERT_EQ(recorder.messages.size(), 1);
        EXPECT_TRUE(recorder.messages[0].contains(fifo)) << recorder.messages[0].toStdString();
        EXPECT_TRUE(recorder.messages[0].contains(QStringLiteral("pipe")))
            << recorder.messages[0].toStdString();

        recorder.messages.clear();
        const QString file = dir.filePath(QString::fromLatin1(c.name));
        EXPECT_TRUE(c.save(file));
        EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.join(" | ").toStdString();
        QFile saved(file);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        EXPECT_FALSE(bytes.isEmpty());
        EXPECT_TRUE(bytes.startsWith(c.begins)) << bytes.left(40).toStdString();
    }
    EXPECT_EQ(station.profile_keeper().path(), dir.filePath(QStringLiteral("robot profile")))
        << "the profile is kept where it was saved";
}

}  // namespace
