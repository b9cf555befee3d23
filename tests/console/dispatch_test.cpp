// The send-and-log sequence, the feedback button and connecting.
#include "console/console.h"
#include "support/fake_console.h"
#include "support/line_wait.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace snake;
using namespace snake::testing;

namespace {

class Dispatch : public FakeConsoleTest {};

TEST_F(Dispatch, DebugAndFeedbackDecideTheLogLines) {
    // SW0305dc is 3 as two hex digits and 1500 as four, since 0x05dc is 1500. The debug switch
    // decides on the line for the command, feedback on the line for its reply, and neither affects
    // the other.
    struct Case {
        bool debug, feedback_on;
        QStringList lines;
    } cases[] = {
        {true, false, {"SW0305dc"}},
        {false, false, {}},
        {false, true, {"SW0305dc OK"}},
        {true, true, {"SW0305dc", "SW0305dc OK"}},
    };
    for (const Case& c : cases) {
        switch_feedback(c.feedback_on);
        // Cleared after the switch, so that lines logged by switching feedback do not count
        // towards this case.
        window.lines.clear();
        window.debug = c.debug;
        // The reply is in place before the command goes out, because the lines are compared as
        // soon as dispatch returns, with no settle in between.
        device->pending = "SW0305dc OK\r";
        console.dispatch(&CSnake::write_SW, 3, 1500);
        EXPECT_EQ(window.lines, c.lines) << "debug " << c.debug << " feedback " << c.feedback_on;
    }
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(Dispatch, FeedbackButtonTogglesWithItsOwnLogging) {
    window.debug = true;
    device->pending = "FE OK\r";
    console.toggle_feedback();
    EXPECT_TRUE(console.feedback());
    // The caption names the command the next press sends, not the present state: with feedback on
    // it reads FF, and the second press below sends FF.
    EXPECT_EQ(window.feedback_caption, "FF");
    EXPECT_EQ(window.lines, QStringList{"FE OK"}) << "FE itself is never logged, its reply is";

    console.toggle_feedback();
    EXPECT_FALSE(console.feedback());
    EXPECT_FALSE(link.awaits_replies());
    EXPECT_EQ(window.feedback_caption, "FE");
    // FF is logged as a command, and no reply line follows it because the link has stopped
    // awaiting replies.
    EXPECT_EQ(window.lines, (QStringList{"FE OK", "FF"}));
    EXPECT_EQ(device->written, QByteArray("FE\rFF\r"));
}

TEST_F(Dispatch, SilentControllerAfterFeStillSwitchesFeedbackOn) {
    console.toggle_feedback();
    // No reply is pending, so the outcome of the wait can only be checked once the link has
    // settled.
    ASSERT_TRUE(settle(link));
    EXPECT_TRUE(console.feedback());
    EXPECT_EQ(window.feedback_caption, "FF");
    EXPECT_EQ(recorder.messages, QStringList{"NO C0NNECTION"});
    EXPECT_EQ(window.lines, QStringList{""}) << "no reply has ever arrived: an empty line";

    console.dispatch(&CSnake::write_SO);
    ASSERT_TRUE(settle(link));
    // The unanswered SO adds its own line and then another empty one, still with no reply to show.
    // It also brings a second message, so a silent controller is reported again for the next
    // command.
    EXPECT_EQ(window.lines, (QStringList{"", "SO", ""}));
    EXPECT_EQ(recorder.messages.size(), 2);
}

TEST_F(Dispatch, FeedbackStaysTrueAcrossCloseAndReconnect) {
    // The caption, the console's flag and the link's awaiting agree at every
    // step; a reconnect with feedback on sends FE again, so that every later
    // command waits for and logs its own reply, never a stale one.
    struct Case {
        const char* name;
        void (*close)(FakeConsole&);
        QByteArray fe_answer;  // what the controller says to the FE sent on reconnect
        QStringList messages;  // told on reconnect
    } cases[] = {
        {"Disconnect", [](FakeConsole& f) { f.console.disconnect_port(); }, "FE OK\r", {}},
        {"device gone", [](FakeConsole& f) { f.device->vanish(); }, "FE OK\r", {}},
        {"silent controller after reconnect",
         [](FakeConsole& f) { f.console.disconnect_port(); },
         "",
         {"NO C0NNECTION"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh console for each case, so that neither a late reply nor a flag from the case
        // before can reach this one.
        FakeConsole f;
        const auto agree = [&f](bool on) {
            EXPECT_EQ(f.console.feedback(), on);
            EXPECT_EQ(f.link.awaits_replies(), on);
            EXPECT_EQ(f.window.feedback_caption, on ? "FF" : "FE");
        };
        f.switch_feedback(true);
        agree(true);
        c.close(f);
        // Closing does not switch feedback off: the flag, the link and the caption stay on while
        // disconnected, and this is what makes the reconnect send FE.
        agree(true);
        f.recorder.messages.clear();
        f.window.debug = true;
        f.window.lines.clear();
        // The device must be able to read and write again before it is reopened, whatever the
        // close did to it.
        f.device->fail_reads = f.device->fail_writes = false;
        f.device->pending = c.fe_answer;
        ASSERT_TRUE(f.console.connect_port());
        ASSERT_TRUE(settle(f.link));
        agree(true);
        EXPECT_EQ(f.device->written, QByteArray("FE\r"));
        EXPECT_EQ(f.recorder.messages, c.messages);
        // A timed-out FE keeps its place for a while: a reply then is its late one.
        if (c.fe_answer.isEmpty()) QTest::qWait(CSnake::kLateReplyGraceMs + 100);
        f.device->pending = "SC OK\r";
        f.console.dispatch(&CSnake::write_SC);
        // The three lines are what FE left, the command SC and its reply. In the silent case the
        // first is not compared, as no new reply stands behind it.
        ASSERT_EQ(f.window.lines.size(), 3);
        if (!c.fe_answer.isEmpty()) {
            EXPECT_EQ(f.window.lines[0], "FE OK");
        }
        EXPECT_EQ(f.window.lines.mid(1), (QStringList{"SC", "SC OK"}));
        EXPECT_EQ(f.recorder.messages, c.messages);
        agree(true);
    }
}

TEST_F(Dispatch, FailedCommandIsStillLoggedAndReportsFailure) {
    device->fail_writes = true;
    EXPECT_FALSE(console.dispatch(&CSnake::write_SG, 3000));
    // The log shows the value as it was encoded: 0x09c4 is 2500, although 3000 was passed in. The
    // line appears even though the write failed.
    EXPECT_EQ(window.lines, QStringList{"SG09c4"});
    EXPECT_EQ(recorder.messages, QStringList{"Input/output error"});
}

TEST(ConsoleContext, StartsDisconnectedWithoutFeedbackAndLogsNowhereUntilAWindowIsSet) {
    MessageRecorder recorder;
    Console console(QStringLiteral("fake"), std::make_unique<FakeSerialDevice>());
    EXPECT_TRUE(console.disconnected());
    EXPECT_FALSE(console.feedback());
    EXPECT_EQ(console.script().instruction_count, 0);
    EXPECT_EQ(console.gait_tick(), 0);
    EXPECT_FALSE(console.log().debug_ticked());
    console.dispatch(&CSnake::write_SO);  // nothing to show it: no crash, no message

    RecordingLogWindow window;
    console.set_log_window(&window);
    console.dispatch(&CSnake::write_SO);
    // The window is declared after the console and so is destroyed before it. Taking it out here
    // leaves the console no pointer to a dead window, and the next SO must not reach it.
    console.set_log_window(nullptr);
    console.dispatch(&CSnake::write_SO);
    EXPECT_EQ(window.lines, QStringList{"SO"});
    EXPECT_TRUE(recorder.messages.isEmpty());

    EXPECT_EQ(console.script_timer().interval(), 300);
    EXPECT_EQ(console.wave_timer().interval(), 200);
    EXPECT_EQ(console.sine_timer().interval(), 100);
}

TEST(ConsoleContext, DisconnectStopsTheWaveAndScriptTimersAndClosesThePort) {
    MessageRecorder recorder;
    // The console owns the device from the next line on. The plain pointer stays usable after the
    // disconnect below because the port is closed, not destroyed.
    auto* device = new FakeSerialDevice;
    Console console(QStringLiteral("fake"), std::unique_ptr<SerialDevice>(device));
    console.connect_port();
    console.wave_timer().switch_on();
    console.script_timer().switch_on();
    console.disconnect_port();
    EXPECT_FALSE(console.wave_timer().is_on());
    EXPECT_FALSE(console.script_timer().is_on());
    EXPECT_FALSE(device->is_open());
    EXPECT_TRUE(console.disconnected());
}

}  // namespace

namespace {

TEST(ConsoleContext, EscDisconnectAndAVanishedDeviceStopEveryTimerAndEveryStopListener) {
    const struct {
        const char* name;
        void (*act)(Console&, FakeSerialDevice&);
        // A vanished device expects 0, which also shows that connecting by itself discards
        // nothing.
        int discards;  // what has not gone out is thrown away, where a port is left to do it
    } cases[] = {
        {"Esc", [](Console& c, FakeSerialDevice&) { c.stop_everything(); }, 1},
        {"Disconnect", [](Console& c, FakeSerialDevice&) { c.disconnect_port(); }, 1},
        {"device gone", [](Console&, FakeSerialDevice& d) { d.vanish(); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageRecorder recorder;
        auto* device = new FakeSerialDevice;
        Console console(QStringLiteral("fake"), std::unique_ptr<SerialDevice>(device));
        console.connect_port();
        QObject pose;
        int stopped = 0;
        console.add_stop_listener(&pose, [&stopped] { ++stopped; });
        for (TickTimer* t : {&console.wave_timer(), &console.script_timer(), &console.sine_timer()})
            t->switch_on();
        c.act(console, *device);
        // The listener hears of one stop, not of one for each of the three timers that were
        // running.
        EXPECT_EQ(stopped, 1);
        for (TickTimer* t : {&console.wave_timer(), &console.script_timer(), &console.sine_timer()})
            EXPECT_FALSE(t->is_on());
        EXPECT_EQ(device->discards, c.discards);
    }
}

}  // namespace
