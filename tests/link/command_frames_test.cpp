// Every command's frame, with channel validation and value limits.
#include "link/csnake.h"
#include "support/fake_serial_device.h"
#include "support/line_wait.h"
#include "support/recorders.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

using namespace snake;
using namespace snake::testing;

namespace {

// One row of the table below: the command to run, the exact bytes it must send and the message it
// must raise. An empty frame means the command is refused before anything is sent.
struct FrameCase {
    const char* name;
    std::function<bool(CSnake&)> command;
    QByteArray frame;
    QString message;  // empty: no message
};

class CommandFrames : public ::testing::TestWithParam<FrameCase> {};

// Runs each row on a fresh link that is not awaiting replies, so a command returns without needing
// an answer from the device.
TEST_P(CommandFrames, SendsExactFrameAndMessage) {
    const FrameCase& c = GetParam();
    // The link owns the device; the plain pointer is kept to look at what was written and is valid
    // while the link lives.
    auto* device = new FakeSerialDevice;
    CSnake link(QStringLiteral("fake"), std::unique_ptr<SerialDevice>(device));
    MessageRecorder recorder;

    // In this table success and a message exclude each other: a command returns true exactly when
    // the row expects no message.
    EXPECT_EQ(c.command(link), c.message.isEmpty());
    EXPECT_EQ(device->written, c.frame);
    EXPECT_EQ(recorder.messages, c.message.isEmpty() ? QStringList{} : QStringList{c.message});
    if (c.frame.isEmpty()) {
        // A refused channel commands no servo at all, not another one.
        EXPECT_EQ(device->write_calls, 0);
        // A refused command must also leave no frame behind in the link.
        EXPECT_TRUE(link.frame().empty());
        return;
    }
    // The bytes alone would not show a frame sent in pieces, so the number of writes is checked as
    // well.
    EXPECT_EQ(device->write_calls, 1) << "a frame goes out in one write";
    // Exactly one CR, at the end, and no other control character.
    for (int i = 0; i + 1 < c.frame.size(); ++i) EXPECT_GE(static_cast<unsigned char>(c.frame[i]), 32);
    EXPECT_EQ(c.frame.back(), '\r');

    // frame() gives the command without its closing CR, so the CR is added for the comparison.
    EXPECT_EQ(QByteArray::fromStdString(std::string(link.frame())) + '\r', c.frame);
}

// The leading space belongs to the message, which is compared as a whole.
const QString kBadSE = QStringLiteral(" write_SE -- ungültige Nummer");
const QString kBadSD = QStringLiteral(" write_SD -- ungültige Nummer");
const QString kBadSW = QStringLiteral(" write_SW -- ungültige Nummer");

// Channels outside 0..9 are refused, while values out of range are pulled to the nearest limit and
// sent. Widths are held to 500..2500 and written as four hex digits: 1500 is 05dc, 0 becomes 500
// or 01f4, and 2501 becomes 2500 or 09c4. YT values are held to 0..255, so 300 and -5 give ff00.
// In SW12_3000 both arguments are out of range and the channel decides, so nothing is sent. Names
// spell out "minus" because GoogleTest allows no dash in a test name. FE is tested separately
// below, since it waits for a reply.
INSTANTIATE_TEST_SUITE_P(
    AllCommands, CommandFrames,
    ::testing::Values(
        FrameCase{"SO", [](CSnake& l) { return l.write_SO(); }, "SO\r", {}},
        FrameCase{"SF", [](CSnake& l) { return l.write_SF(); }, "SF\r", {}},
        FrameCase{"SC", [](CSnake& l) { return l.write_SC(); }, "SC\r", {}},
        FrameCase{"YF", [](CSnake& l) { return l.write_YF(); }, "YF\r", {}},
        FrameCase{"SE5", [](CSnake& l) { return l.write_SE(5); }, "SE05\r", {}},
        FrameCase{"SE0", [](CSnake& l) { return l.write_SE(0); }, "SE00\r", {}},
        FrameCase{"SE9", [](CSnake& l) { return l.write_SE(9); }, "SE09\r", {}},
        FrameCase{"SE10", [](CSnake& l) { return l.write_SE(10); }, "", kBadSE},
        FrameCase{"SEminus1", [](CSnake& l) { return l.write_SE(-1); }, "", kBadSE},
        FrameCase{"SD3", [](CSnake& l) { return l.write_SD(3); }, "SD03\r", {}},
        FrameCase{"SD10", [](CSnake& l) { return l.write_SD(10); }, "", kBadSD},
        FrameCase{"SG512", [](CSnake& l) { return l.write_SG(512); }, "SG0200\r", {}},
        FrameCase{"SG0", [](CSnake& l) { return l.write_SG(0); }, "SG01f4\r", {}},
        FrameCase{"SG500", [](CSnake& l) { return l.write_SG(500); }, "SG01f4\r", {}},
        FrameCase{"SG2500", [](CSnake& l) { return l.write_SG(2500); }, "SG09c4\r", {}},
        FrameCase{"SG2501", [](CSnake& l) { return l.write_SG(2501); }, "SG09c4\r", {}},
        FrameCase{"SW3_1500", [](CSnake& l) { return l.write_SW(3, 1500); }, "SW0305dc\r", {}},
        FrameCase{"SWminus1_1500", [](CSnake& l) { return l.write_SW(-1, 1500); }, "", kBadSW},
        FrameCase{"SW12_3000", [](CSnake& l) { return l.write_SW(12, 3000); }, "", kBadSW},
        FrameCase{"SW0_min", [](CSnake& l) { return l.write_SW(0, INT_MIN); }, "SW0001f4\r", {}},
        FrameCase{"YT64_192", [](CSnake& l) { return l.write_YT(64, 192); }, "YT40c0\r", {}},
        FrameCase{"YT300_minus5", [](CSnake& l) { return l.write_YT(300, -5); }, "YTff00\r", {}},
        FrameCase{"YT0_255", [](CSnake& l) { return l.write_YT(0, 255); }, "YT00ff\r", {}},
        FrameCase{"FF", [](CSnake& l) { return l.write_FF(); }, "FF\r", {}}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// Feedback switching: FE always waits, FF never does, and the flag decides
// whether the other commands wait.
TEST(FeedbackSwitching, FeWaitsAndSetsAwaitFfNeverWaits) {
    auto* device = new FakeSerialDevice;
    CSnake link(QStringLiteral("fake"), std::unique_ptr<SerialDevice>(device));
    MessageRecorder recorder;

    // Two replies are queued at once. Each command must take just its own, up to the CR, or the
    // second reply() would not match.
    device->pending = "FE OK\rSO OK\r";
    EXPECT_TRUE(link.write_FE());
    EXPECT_TRUE(link.awaits_replies());
    EXPECT_EQ(link.reply(), "FE OK");
    EXPECT_TRUE(link.write_SO());
    EXPECT_EQ(link.reply(), "SO OK");

    // A reply left in the queue acts as a marker: a command that waited would consume it. It is
    // checked after FF and again after SC, which must no longer wait because FF has cleared the
    // flag.
    device->pending = "late\r";
    EXPECT_TRUE(link.write_FF());
    EXPECT_FALSE(link.awaits_replies());
    EXPECT_EQ(device->pending, QByteArray("late\r")) << "FF must not read a reply";
    EXPECT_TRUE(link.write_SC());
    EXPECT_EQ(device->pending, QByteArray("late\r"));
    // The replies have no influence on what is sent: four commands give four frames in order.
    EXPECT_EQ(device->written, QByteArray("FE\rSO\rFF\rSC\r"));
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST(FeedbackSwitching, SilentControllerAfterFeLeavesAwaitOn) {
    auto* device = new FakeSerialDevice;
    CSnake link(QStringLiteral("fake"), std::unique_ptr<SerialDevice>(device));
    MessageRecorder recorder;

    // Nothing is queued, so the wait ends without a reply and the command fails.
    EXPECT_FALSE(finish(link, [&link] { return link.write_FE(); }));
    // The flag stays set although FE went unanswered, which is why the SO below waits and fails
    // too.
    EXPECT_TRUE(link.awaits_replies());
    EXPECT_FALSE(finish(link, [&link] { return link.write_SO(); })) << "the next command waits too";
    // Each unanswered command raises its own message; the second is not suppressed as a repeat.
    EXPECT_EQ(recorder.messages, (QStringList{"NO C0NNECTION", "NO C0NNECTION"}));
}

TEST(FeedbackSwitching, FailedWriteStillWaitsForReplyWhenAwaiting) {
    auto* device = new FakeSerialDevice;
    CSnake link(QStringLiteral("fake"), std::unique_ptr<SerialDevice>(device));
    MessageRecorder recorder;
    // Sets the flag directly, so no FE exchange adds to the queue or the messages.
    link.set_awaiting_replies(true);
    device->fail_writes = true;
    // With a reply already queued the wait can succeed even though the write fails. The failed
    // write is therefore visible in the message and not in the return value.
    device->pending = "ok\r";

    EXPECT_TRUE(link.write_SO()) << "the result is that of the wait";
    EXPECT_EQ(recorder.messages, QStringList{"Input/output error"});
    EXPECT_EQ(link.reply(), "ok");
}

}  // namespace
