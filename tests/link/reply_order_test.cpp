// Each reply to its own command: nested waits, late and doubled replies,
// against a controller that answers in the order the frames arrived.
#include "console/console.h"
#include "link/csnake.h"
#include "support/answering_controller.h"
#include "support/line_wait.h"
#include "support/pty.h"
#include "support/recorders.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace snake;
using namespace snake::testing;

namespace {

class ReplyOrder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        console.set_log_window(&window);
        ASSERT_TRUE(console.connect_port());
        console.toggle_feedback();
        ASSERT_TRUE(settle(link));
        ASSERT_EQ(window.lines, QStringList{"FE OK"});
        window.lines.clear();
        window.debug = true;
    }
    PtyPeer peer;
    AnsweringController controller{peer};
    MessageRecorder recorder;
    RecordingLogWindow window;
    Console console{peer.path()};
    CSnake& link = console.link();
};

TEST_F(ReplyOrder, CommandsGivenDuringAWaitEachLogTheirOwnFrameAndReply) {
    // A tick gives SW02 while SW01 awaits its reply, and another SW03 while
    // SW02 does. Whether the older replies come before or after the younger
    // commands were given, each logs its own frame and its own reply, in the
    // order they were given.
    struct Case {
        const char* name;
        int delay_ms;
    } cases[] = {
        {"all commands given before the first reply", 60},
        {"the first reply comes before the last command is given", 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.lines.clear();
        controller.frames.clear();
        controller.delay_ms = [&c](int) { return c.delay_ms; };
        QTimer::singleShot(20, [&] {
            QTimer::singleShot(20, [&] { console.dispatch(&CSnake::write_SW, 3, 1500); });
            console.dispatch(&CSnake::write_SW, 2, 1500);
        });
        console.dispatch(&CSnake::write_SW, 1, 1500);
        run_until([&] { return controller.frames.size() == 3 && link.idle(); });
        EXPECT_EQ(window.lines, (QStringList{"SW0105dc", "SW0105dc OK", "SW0205dc", "SW0205dc OK", "SW0305dc",
                                             "SW0305dc OK"}));
        EXPECT_EQ(controller.frames, (QList<QByteArray>{"SW0105dc", "SW0205dc", "SW0305dc"}))
            << "the frames on the wire are unchanged";
        EXPECT_TRUE(recorder.messages.isEmpty());
    }
}

TEST_F(ReplyOrder, EscWhileAReplyIsAwaitedSendsNothingMore) {
    // A tick has given three frames to a controller that answers in 400 ms;
    // Esc comes 100 ms later, while the first awaits its reply. Esc is
    // heard at once, the other two never leave, and the first still takes
    // and logs its own reply.
    controller.frames.clear();
    controller.delay_ms = [](int) { return 400; };
    for (int channel = 1; channel <= 3; ++channel) console.dispatch(&CSnake::write_SW, channel, 1500);
    bool stopped_while_waiting = false;
    QTimer::singleShot(100, [&] {
        stopped_while_waiting = !link.idle();
        console.stop_everything();
    });
    run_for(1200);
    EXPECT_TRUE(stopped_while_waiting);
    EXPECT_EQ(controller.frames, QList<QByteArray>{"SW0105dc"});
    EXPECT_EQ(window.lines, (QStringList{"SW0105dc", "SW0105dc OK"}));
    EXPECT_TRUE(link.idle());
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(ReplyOrder, LateReplyOfATimedOutCommandIsDropped) {
    // SW01 is answered 650 ms late, after its wait gave up; the next command
    // goes out at once or after the late reply has come.
    struct Case {
        const char* name;
        int pause_ms;
    } cases[] = {{"next command before the late reply", 0}, {"next command after the late reply", 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.lines.clear();
        recorder.messages.clear();
        const int first = static_cast<int>(controller.frames.size());
        controller.delay_ms = [first](int n) { return n == first ? 650 : 10; };
        EXPECT_TRUE(link.write_SW(1, 1500));
        ASSERT_TRUE(settle(link));
        EXPECT_EQ(recorder.messages, QStringList{"NO C0NNECTION"});
        if (c.pause_ms > 0) QTest::qWait(c.pause_ms);
        EXPECT_TRUE(console.dispatch(&CSnake::write_SW, 2, 1500));
        ASSERT_TRUE(settle(link));
        EXPECT_EQ(link.reply(), "SW0205dc OK");
        EXPECT_TRUE(console.dispatch(&CSnake::write_SW, 3, 1500));
        ASSERT_TRUE(settle(link));
        EXPECT_EQ(link.reply(), "SW0305dc OK");
        EXPECT_EQ(recorder.messages.size(), 1);
    }
}

TEST_F(ReplyOrder, DoubledReplyIsDropped) {
    // The controller answers FE twice; the next commands still get their own.
    const int fe = static_cast<int>(controller.frames.size()) + 1;
    controller.copies = [fe](int n) { return n == fe ? 2 : 1; };
    console.toggle_feedback();  // FF
    console.toggle_feedback();  // FE, answered twice
    ASSERT_TRUE(settle(link));
    ASSERT_TRUE(console.feedback());
    window.lines.clear();
    QTest::qWait(50);  // the second answer is in
    EXPECT_TRUE(console.dispatch(&CSnake::write_SW, 4, 1500));
    EXPECT_TRUE(console.dispatch(&CSnake::write_SO));
    ASSERT_TRUE(settle(link));
    EXPECT_EQ(window.lines, (QStringList{"SW0405dc", "SW0405dc OK", "SO", "SO OK"}));
    EXPECT_TRUE(recorder.messages.isEmpty());
}

}  // namespace
