// The station is the one owner of every sender: the windows command the
// station's own, so what a window starts the station stops, whichever
// window (or none) is open.
#include "station/station.h"

#include "support/fake_console.h"
#include "ui/drive_window.h"
#include "ui/pose_window.h"
#include "ui/sinfo_window.h"
#include "ui/snake_window.h"

#include <gtest/gtest.h>

#include <functional>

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

}  // namespace
