// The pose window as the program wires it: opened from the main window's
// menu, and stopped with everything else by Esc and by Disconnect.
#include "console/auto_reconnect.h"
#include "support/console_windows.h"
#include "support/pty.h"
#include "support/recorders.h"
#include "ui/console_menu.h"
#include "ui/pose_window.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace snake;
using namespace snake::testing;

namespace {

// Builds the main window, its menu and the pose window on a pseudo terminal, and leaves each test
// with a connected port and a sequence of two steps that swing channel 0 between 1000 and 2000.
// The tests start that sequence as an endless loop and stop it from outside the pose window, by
// Esc or by Disconnect. The members are built in the order they are declared, and each later one
// uses earlier ones, so that order has to stay.
class PoseWiring : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        windows.form1.Button1->click();
        windows.form1.show();
        menu.show_pose_window();
        PoseWindow& pose = menu.pose_window();
        ASSERT_TRUE(pose.isVisible());
        ASSERT_GE(pose.sequence().add(PoseStep{200, {{0, 1000}}}), 0);
        ASSERT_GE(pose.sequence().add(PoseStep{200, {{0, 2000}}}), 0);
    }
    PtyPeer peer;
    MessageRecorder recorder;
    ConsoleWindows windows{peer.path()};
    AutoReconnect reconnect{windows.console};
    ConsoleMenu menu{windows.form1, windows.station, reconnect, [] { return std::vector<PortInfo>{}; }};
};

TEST_F(PoseWiring, EscInTheMainWindowStopsAPoseLoop) {
    PoseWindow& pose = menu.pose_window();
    pose.play_loop();
    ASSERT_TRUE(pose.player().playing());
    windows.form1.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&windows.form1));
    QTest::keyClick(&windows.form1, Qt::Key_Escape);
    EXPECT_FALSE(pose.player().playing());
    // Takes what was sent before the key press, so that the following half second shows only what
    // a loop still running would send.
    peer.received(300);
    EXPECT_EQ(peer.received(500), QByteArray()) << "nothing more after Esc";
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(PoseWiring, DisconnectStopsAPoseLoop) {
    PoseWindow& pose = menu.pose_window();
    pose.play_loop();
    ASSERT_TRUE(pose.player().playing());
    windows.form1.Button1->click();  // disconnect
    EXPECT_FALSE(pose.player().playing());
    // Gives a loop that had not stopped the time to try sending, which would show up as a message.
    QTest::qWait(500);
    EXPECT_TRUE(recorder.messages.isEmpty()) << "a stopped loop sends nothing to the closed port";
}

}  // namespace
