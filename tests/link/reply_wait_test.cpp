// Reply framing and the per-byte wait, over a real pseudo-terminal.
#include "link/csnake.h"
#include "support/line_wait.h"
#include "support/pty.h"
#include "support/recorders.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace snake;
using namespace snake::testing;

namespace {

class ReplyWait : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        link = std::make_unique<CSnake>(peer.path());
        ASSERT_TRUE(link->open_port());
        link->set_awaiting_replies(true);
    }
    // Takes one reply line and lets the line run until it has.
    bool read_reply() {
        return finish(*link, [this] { return link->read_reply(); });
    }
    PtyPeer peer;
    MessageRecorder recorder;
    std::unique_ptr<CSnake> link;
};

TEST_F(ReplyWait, FramesRepliesExactly) {
    struct Case {
        QByteArray sent;
        const char* reply;
    } cases[] = {{"\r", ""},
                 {"OK\r", "OK"},
                 {"\x01\xfc\x7f"
                  "a\r",
                  "\x01\xfc\x7f"
                  "a"}};
    for (const Case& c : cases) {
        peer.send(c.sent);
        EXPECT_TRUE(read_reply());
        EXPECT_EQ(link->reply(), c.reply);
    }
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(ReplyWait, ByteAfterCrStartsNextReply) {
    peer.send("AB\rCD\r");
    EXPECT_TRUE(read_reply());
    EXPECT_EQ(link->reply(), "AB");
    EXPECT_TRUE(read_reply());
    EXPECT_EQ(link->reply(), "CD");
}

TEST_F(ReplyWait, SlowBytesWithinTheirTimeOutAndTheReplysBoundSucceed) {
    // The first byte after 400 ms, then one every 50 ms: no byte waits
    // 500 ms, and the whole reply is in before the line's 133 ms for 128
    // characters plus one time-out have passed.
    const QByteArray reply = "SLOW\r";
    for (int i = 0; i < reply.size(); ++i) peer.send_later(reply.mid(i, 1), 400 + 50 * i);
    EXPECT_TRUE(read_reply());
    EXPECT_EQ(link->reply(), "SLOW");
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(ReplyWait, TricklingReplyWithoutCrEndsWithinItsBound) {
    // A byte every 300 ms, never a CR: each byte alone would keep the wait
    // alive for ever.
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, [this] { peer.send("x"); });
    trickle.start(300);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(read_reply());
    const qint64 waited = clock.elapsed();
    EXPECT_GE(waited, 600);
    EXPECT_LT(waited, 1000) << "128 characters at 9600 baud plus one time-out";
    EXPECT_EQ(recorder.messages, QStringList{"NO C0NNECTION"});
    EXPECT_EQ(link->reply(), "xx");
}

// A reply that never came leaves nothing of the reply before: the text is
// what arrived for this wait, if anything.
TEST_F(ReplyWait, SilenceReportsNoConnectionAndLeavesNoText) {
    peer.send("previous\r");
    ASSERT_TRUE(read_reply());
    EXPECT_FALSE(read_reply());
    EXPECT_EQ(recorder.messages, QStringList{"NO C0NNECTION"});
    EXPECT_EQ(link->reply(), "") << "not the previous reply";
}

TEST_F(ReplyWait, FailedWaitHoldsOnlyWhatArrivedForIt) {
    peer.send("previous\r");
    ASSERT_TRUE(read_reply());
    peer.send("XY");
    EXPECT_FALSE(read_reply());
    EXPECT_EQ(link->reply(), "XY") << "the bytes that came, without the previous reply's tail";

    peer.send("\r");          // the late end of that line: dropped, not the next reply
    peer.send("0123456789");  // a line cut short again
    EXPECT_FALSE(read_reply());
    EXPECT_EQ(link->reply(), "0123456789");
}

TEST_F(ReplyWait, OverlongReplyKeepsFirst127AndStillSucceeds) {
    QByteArray longer(300, 'x');
    longer[0] = 'A';
    longer[126] = 'Z';
    peer.send(longer + "\rnext\r");
    EXPECT_TRUE(read_reply());
    EXPECT_EQ(link->reply().size(), 127u);
    EXPECT_EQ(link->reply()[0], 'A');
    EXPECT_EQ(link->reply()[126], 'Z');
    EXPECT_TRUE(read_reply()) << "the rest up to the CR was dropped, not left behind";
    EXPECT_EQ(link->reply(), "next");

    peer.send(longer.left(200));  // failed wait, long run: still terminated at 127
    EXPECT_FALSE(read_reply());
    EXPECT_EQ(link->reply().size(), 127u);
}

TEST_F(ReplyWait, TheCallReturnsAtOnceAndWindowTimersTickWhileTheReplyIsAwaited) {
    int ticks = 0;
    QTimer window_timer;
    QObject::connect(&window_timer, &QTimer::timeout, [&ticks] { ++ticks; });
    window_timer.start(50);
    peer.send_later("late\r", 400);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(link->read_reply()) << "under way";
    EXPECT_LT(clock.elapsed(), 100) << "nothing waits inside the call";
    EXPECT_FALSE(link->idle());
    ASSERT_TRUE(settle(*link));
    window_timer.stop();
    EXPECT_EQ(link->reply(), "late");
    EXPECT_GE(ticks, 4) << "a window's timer must keep ticking while the reply is awaited";
}

TEST_F(ReplyWait, CommandGivenDuringAWaitLeavesAfterTheReplyAndTakesItsOwn) {
    // A window timer gives its own command while a reply is awaited: it
    // queues, leaves once the reply has come, and takes the next reply.
    QTimer tick;
    tick.setSingleShot(true);
    bool given = false;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        peer.send_later("outer\r", 50);
        peer.send_later("inner\r", 350);
        given = link->write_SC();
        EXPECT_TRUE(peer.received(20).isEmpty()) << "SC waits for the reply before it";
    });
    QStringList ends;
    link->set_end_listener([&](const CommandTag&, CommandEnd end) {
        const bool ok = succeeded(end);
        ends << QString::fromLatin1(link->frame().data(), qsizetype(link->frame().size())) + "|" +
                    QString::fromLatin1(link->reply().data(), qsizetype(link->reply().size())) +
                    (ok ? "" : "!");
    });
    tick.start(100);
    EXPECT_TRUE(link->read_reply());
    ASSERT_TRUE(settle(*link));
    EXPECT_TRUE(given);
    EXPECT_EQ(ends, (QStringList{"|outer", "SC|inner"}));
    EXPECT_EQ(peer.received(100), QByteArray("SC\r"));
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(ReplyWait, WaitSleepsInsteadOfSpinning) {
    // A silent 500 ms wait must sleep, not spin: well under a tenth of it on CPU.
    const clock_t before = clock();
    EXPECT_FALSE(read_reply());
    const double cpu_seconds = double(clock() - before) / CLOCKS_PER_SEC;
    EXPECT_LT(cpu_seconds, 0.05);
}

TEST_F(ReplyWait, PortVanishingMidWaitEndsItWithSystemTextOnce) {
    QTimer::singleShot(100, [this] { peer.vanish(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(read_reply());
    EXPECT_EQ(recorder.messages.size(), 1);
    EXPECT_NE(recorder.messages.value(0), "NO C0NNECTION");
    EXPECT_FALSE(recorder.messages.value(0).isEmpty());
    EXPECT_LT(clock.elapsed(), 450) << "the wait ends when the device goes, not at the time-out";
}

}  // namespace
