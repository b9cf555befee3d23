// The Robot view replaying a recording of the line: it plays on a robot of
// its own, as the player plays it at once, pauses, runs four times as fast,
// starts over at its end and goes back to the live robot, which it never
// touches; what is no recording is refused by name.
#include "replay/recording_player.h"
#include "robot_view/floor_view.h"
#include "robot_view/replay_bar.h"
#include "robot_view/robot_view.h"
#include "support/recorders.h"
#include "support/recording_files.h"
#include "view_pictures.h"

#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace snake;
namespace io = snake::testing;

namespace {

constexpr int kWaitMs = 10000;

class RobotViewReplay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        recording_ = dir_.filePath(QStringLiteral("wave.rec"));
        ASSERT_TRUE(io::write_file(recording_, io::wave_recording(4, 2)));
        std::string error;
        ASSERT_TRUE(read_recording(recording_.toStdString(), &replay_, &error)) << error;
    }

    QTemporaryDir dir_;
    QString recording_;
    Replay replay_;
};

TEST_F(RobotViewReplay, PlaysTheRecordingOnARobotOfItsOwnAndEndsWhereThePlayerEnds) {
    // The live robot: a model without a twin, as with a real robot.
    const auto live = std::make_shared<sim::RobotModel>();
    live->on_frame("SO", sim::RobotModel::Clock::now());
    const std::uint64_t live_changes = live->change_count();
    RobotView view(live);
    view.resize(1000, 700);
    view.show();
    ASSERT_EQ(view.floor(), nullptr);
    ReplayBar& bar = view.replay_bar();
    EXPECT_FALSE(bar.play_button().isEnabled()) << "nothing to play while live";
    EXPECT_TRUE(bar.position_label().text().startsWith(QStringLiteral("Live")));
    EXPECT_TRUE(view.text_lines().contains(QStringLiteral("Servos: on")));
    EXPECT_GE(io::off_swatch_width(view), 20) << "the top view's legend, as high as the window";

    bar.speed_box().setCurrentIndex(1);
    ASSERT_EQ(bar.speed(), 4);
    QElapsedTimer played;
    played.start();
    ASSERT_TRUE(view.open_recording(recording_));
    ASSERT_NE(view.player(), nullptr);
    ASSERT_NE(view.floor(), nullptr) << "the replay's twin crawls on the floor";
    // The top view, shorter now, is drawn whole again: its legend above the floor.
    EXPECT_GE(io::off_swatch_width(view), 20);
    EXPECT_EQ(bar.play_button().text(), QStringLiteral("Pause"));
    EXPECT_EQ(bar.play_button().accessibleName(), QStringLiteral("Pause"));
    const double duration = view.player()->duration_s();
    QTRY_VERIFY_WITH_TIMEOUT(view.player()->finished(), kWaitMs);
    EXPECT_LT(played.elapsed(), duration * 1000 / 2) << "four times as fast as recorded";
    QTRY_COMPARE_WITH_TIMEOUT(bar.play_button().text(), QStringLiteral("Play"), kWaitMs);
    EXPECT_TRUE(bar.position_label().text().contains(QStringLiteral("wave.rec")));
    EXPECT_TRUE(bar.position_label().text().endsWith(QStringLiteral("at its end")))
        << bar.position_label().text().toStdString();

    RecordingPlayer at_once(replay_, {});
    at_once.play_to(at_once.duration_s());
    const sim::TwinPicture expected = at_once.twin()->picture(at_once.now());
    ASSERT_GT(expected.path_mm, 30);
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(view.floor()->picture().path_mm - expected.path_mm) < 0.1, kWaitMs);
    EXPECT_NEAR(view.floor()->picture().heading_deg, expected.heading_deg, 0.1);
    EXPECT_EQ(view.player()->frames_played(), replay_.frames.size());
    // The status reads the replayed board, whose servos SF switched off.
    EXPECT_TRUE(view.text_lines().contains(QStringLiteral("Servos: off")));

    // Play at the end starts over.
    bar.play_button().click();
    EXPECT_LT(view.player()->position_s(), 0.5);
    EXPECT_EQ(bar.play_button().text(), QStringLiteral("Pause"));
    // Paused, it holds.
    QTest::qWait(150);
    bar.play_button().click();
    ASSERT_EQ(bar.play_button().text(), QStringLiteral("Play"));
    QTest::qWait(50);  // a refresh after the pause
    const double held = view.player()->position_s();
    QTest::qWait(300);
    EXPECT_EQ(view.player()->position_s(), held);
    EXPECT_TRUE(bar.position_label().text().endsWith(QStringLiteral("paused")));

    // Live again: the live robot, which the replay never touched.
    bar.live_button().click();
    EXPECT_EQ(view.player(), nullptr);
    EXPECT_EQ(view.floor(), nullptr);
    EXPECT_FALSE(bar.live_button().isEnabled());
    EXPECT_TRUE(bar.position_label().text().startsWith(QStringLiteral("Live")));
    EXPECT_EQ(live->change_count(), live_changes);
    EXPECT_TRUE(live->board().servos_on);
    EXPECT_TRUE(view.text_lines().contains(QStringLiteral("Servos: on")));
}

// Pixels of channel 0's colour on screen in the readouts: its swatch in
// the table and its trace in the chart, both gone when the readouts show a
// board whose servos are off and whose chart is empty.
int channel_zero_pixels(RobotView& view) {
    const QImage screen = view.screen()->grabWindow(view.winId()).toImage().copy(view.readout_rect());
    int count = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if (screen.pixelColor(x, y) == QColor(0x1f, 0x77, 0xb4)) ++count;
    return count;
}

// Every play shows the replayed board in the table, the status and the
// chart: starting over at the end, at four times the speed, or opening the
// file again, not only the first play.
TEST_F(RobotViewReplay, EveryPlayShowsTheReplayedBoardsReadouts) {
    const auto live = std::make_shared<sim::RobotModel>();
    RobotView view(live);
    view.resize(1000, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ReplayBar& bar = view.replay_bar();
    // Halfway, while it plays: the servos are on (the recording's SF comes
    // at its end).
    const auto played_a_while = [&] {
        if (!QTest::qWaitFor([&] { return view.player() && view.player()->position_s() > 0.6; }, kWaitMs))
            return -1;
        QTest::qWait(2 * RobotView::kReadoutIntervalMs);
        return channel_zero_pixels(view);
    };
    ASSERT_TRUE(view.open_recording(recording_));
    ASSERT_GT(view.player()->duration_s(), 1.5);
    const int first = played_a_while();
    ASSERT_GT(first, 20) << "the first play shows channel 0";

    const struct {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"Play at the end", [&] { bar.play_button().click(); }},
        {"x4, then Play at the end",
         [&] {
             bar.speed_box().setCurrentIndex(1);
             bar.play_button().click();
         }},
        {"opening the file again", [&] { ASSERT_TRUE(view.open_recording(recording_)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTRY_VERIFY_WITH_TIMEOUT(view.player()->finished(), 4 * kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(bar.play_button().text(), QStringLiteral("Play"), kWaitMs);
        c.act();
        EXPECT_GT(played_a_while(), first / 2);
    }
}

TEST_F(RobotViewReplay, WhatIsNoRecordingIsRefusedByNameAndTheViewStaysAsItWas) {
    io::MessageRecorder messages;
    RobotView view(nullptr);
    view.show();
    const QString script = dir_.filePath(QStringLiteral("script.sna"));
    ASSERT_TRUE(io::write_file(script, "SO\nSW0005dc\n"));
    const QString cut = dir_.filePath(QStringLiteral("cut.rec"));
    const std::string whole = io::wave_recording(2, 1);
    ASSERT_TRUE(io::write_file(cut, whole.substr(0, whole.size() - 4)));
    for (const QString& path : {script, cut, dir_.filePath(QStringLiteral("missing.rec"))}) {
        SCOPED_TRACE(path.toStdString());
        messages.messages.clear();
        EXPECT_FALSE(view.open_recording(path));
        ASSERT_EQ(messages.messages.size(), 1);
        EXPECT_TRUE(messages.messages[0].contains(path)) << messages.messages[0].toStdString();
        EXPECT_EQ(view.player(), nullptr);
    }
    // While a recording plays, a bad one leaves it playing.
    ASSERT_TRUE(view.open_recording(recording_));
    const RecordingPlayer* playing = view.player();
    EXPECT_FALSE(view.open_recording(script));
    EXPECT_EQ(view.player(), playing);
}

}  // namespace
