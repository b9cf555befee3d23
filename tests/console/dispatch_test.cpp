// The send-and-log sequence and the feedback button.
#include "console/dispatch.h"
#include "support/fake_link.h"

#include <gtest/gtest.h>

using namespace snake;
using namespace snake::testing;

namespace {

class Dispatch : public ::testing::Test {
protected:
    FakeLink fake;
    FakeSerialDevice* device = fake.device;
    RecordingLogWindow& window = fake.window;
    MessageRecorder& recorder = fake.recorder;
};

TEST_F(Dispatch, DebugAndFeedbackDecideTheLogLines) {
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
        window.lines.clear();
        window.debug = c.debug;
        feedback = c.feedback_on;
        snake::link->await_reply = c.feedback_on;
        device->pending = "SW0305dc OK\r";
        dispatch(&CSnake::write_SW, 3, 1500);
        EXPECT_EQ(window.lines, c.lines) << "debug " << c.debug << " feedback " << c.feedback_on;
    }
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(Dispatch, FeedbackButtonTogglesWithItsOwnLogging) {
    window.debug = true;
    device->pending = "FE OK\r";
    FEButClick();
    EXPECT_TRUE(feedback);
    EXPECT_EQ(window.feedback_caption, "FF");
    EXPECT_EQ(window.lines, QStringList{"FE OK"}) << "FE itself is never logged, its reply is";

    FEButClick();
    EXPECT_FALSE(feedback);
    EXPECT_FALSE(snake::link->await_reply);
    EXPECT_EQ(window.feedback_caption, "FE");
    EXPECT_EQ(window.lines, (QStringList{"FE OK", "FF"}));
    EXPECT_EQ(device->written, QByteArray("FE\rFF\r"));
}

TEST_F(Dispatch, SilentControllerAfterFeStillSwitchesFeedbackOn) {
    FEButClick();
    EXPECT_TRUE(feedback);
    EXPECT_EQ(window.feedback_caption, "FF");
    EXPECT_EQ(recorder.messages, QStringList{"NO C0NNECTION"});
    EXPECT_EQ(window.lines, QStringList{""}) << "no reply has ever arrived: an empty line";

    dispatch(&CSnake::write_SO);
    EXPECT_EQ(window.lines, (QStringList{"", "SO", ""}));
    EXPECT_EQ(recorder.messages.size(), 2);
}

TEST_F(Dispatch, ReconnectWithFeedbackOnRepeatsLastReplyWithoutWaiting) {
    device->pending = "FE OK\r";
    FEButClick();
    snake::link->close_port();  // disconnect
    ASSERT_TRUE(snake::link->open_port());
    device->pending = "unread\r";
    window.lines.clear();

    dispatch(&CSnake::write_SC);
    dispatch(&CSnake::write_SO);
    EXPECT_EQ(window.lines, (QStringList{"SC", "FE OK", "SO", "FE OK"}));
    EXPECT_EQ(device->pending, QByteArray("unread\r")) << "commands are not waited for";
    EXPECT_EQ(window.feedback_caption, "FF");
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(Dispatch, FailedCommandIsStillLogged) {
    device->fail_writes = true;
    dispatch(&CSnake::write_SG, 3000);
    EXPECT_EQ(window.lines, QStringList{"SG09c4"});
    EXPECT_EQ(recorder.messages, QStringList{"Input/output error"});
}

}  // namespace
