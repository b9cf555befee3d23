// The sliders' sender: the newest width per channel wins, nothing queues
// beyond one width per channel, channels take turns, and frames go out no
// faster than the line carries them.
#include "pose/pose_sender.h"
#include "pose_test_util.h"
#include "support/fake_console.h"
#include "support/paced_reader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace snake::testing {
namespace {

// Pushes slider wishes and button presses into a PoseSender and compares the bytes that reach the
// device with the frames expected. A wish enters through set_width(), waits as one width for its
// channel, and leaves when the sender's timer or a direct drain() finds the line free. pending(),
// pending_width() and last_sent() show the state in between. A width has to differ from the last
// one sent to go out, so the order of wishes and waits in a test decides its result. The last test
// swaps the fake device for a port read at a limited rate.
class PoseSenderTest : public FakeConsoleTest {
protected:
    void SetUp() override { use_instant_servos(console); }
    // Lets the sender's timer run until nothing waits.
    void settle() {
        // qWaitFor runs the event loop, which the sender's timer needs in order to fire, and gives
        // up after a second. The extra processEvents() lets events already due run too, so a
        // surplus frame would show in what the test reads next.
        EXPECT_TRUE(QTest::qWaitFor([this] { return sender.pending() == 0; }, 1000));
        QCoreApplication::processEvents();
    }
    // The base class owns the console, so it exists before the sender is built on it and outlives
    // it.
    PoseSender sender{console};
};

TEST_F(PoseSenderTest, WhatReachesTheLineFromASeriesOfWishes) {
    constexpr int kSettle = -1;  // lets the sender's timer run
    const struct {
        const char* what;
        std::vector<std::pair<int, int>> calls;  // channel, width; kSettle
        // The whole output as one string, so a surplus, missing or misplaced frame fails the case.
        QByteArray frames;
    } cases[] = {
        {"the newest of several wishes", {{0, 1000}, {0, 1200}, {0, 1400}, {kSettle, 0}}, sw_frame(0, 1400)},
        {"the same width again sends nothing",
         {{2, 900}, {kSettle, 0}, {2, 900}, {kSettle, 0}},
         sw_frame(2, 900)},
        {"back to the width sent drops the wish between",
         {{1, 1000}, {kSettle, 0}, {1, 1200}, {1, 1000}, {kSettle, 0}},
         sw_frame(1, 1000)},
        {"a changed width goes out again",
         {{1, 1000}, {kSettle, 0}, {1, 1200}, {kSettle, 0}},
         sw_frame(1, 1000) + sw_frame(1, 1200)},
        {"widths beyond the ends are clamped, and equal once clamped",
         {{3, 3000}, {kSettle, 0}, {3, 2600}, {kSettle, 0}, {3, 100}, {kSettle, 0}},
         sw_frame(3, 2500) + sw_frame(3, 500)},
        {"channels outside 0-9 are ignored", {{10, 1000}, {-1, 1000}, {kSettle, 0}}, {}},
        {"each channel its newest, in channel order",
         {{5, 700}, {4, 800}, {5, 710}, {4, 810}, {kSettle, 0}},
         sw_frame(4, 810) + sw_frame(5, 710)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new sender for each case, because the last width sent is remembered: after a case that
        // ends with 1000 on channel 1, the next case's first 1000 there would count as a repeat
        // and send nothing. The device is shared, so its record is cleared as well.
        PoseSender fresh(console);
        device->written.clear();
        for (const auto& [channel, width] : c.calls) {
            if (channel == kSettle) {
                // The wait separates two sends. Without it, 1200 asked after 1000 on the same
                // channel would replace it, and one frame would leave instead of two.
                EXPECT_TRUE(QTest::qWaitFor([&fresh] { return fresh.pending() == 0; }, 1000));
            } else {
                fresh.set_width(channel, width);
            }
        }
        // Clamping comes before the comparison with the last width sent: 3000 leaves as 2500, 2600
        // also becomes 2500 and sends nothing, and 100 leaves as 500.
        EXPECT_EQ(device->written, c.frames);
        EXPECT_EQ(fresh.pending(), 0);
    }
    // A wish for channel 10 is dropped without a message, whereas set_enabled() reports a channel
    // outside the range.
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(PoseSenderTest, NeverMoreThanOneWidthWaitsPerChannel) {
    // No event loop runs during these calls, so the timer cannot send in between and each round
    // overwrites the one before. The last round asks for 1580 plus the channel, well inside the
    // clamp, so the widths come back unchanged.
    for (int round = 0; round < 50; ++round)
        for (int channel = 0; channel < kPoseChannels; ++channel)
            sender.set_width(channel, 600 + round * 20 + channel);
    EXPECT_EQ(sender.pending(), kPoseChannels);
    for (int channel = 0; channel < kPoseChannels; ++channel)
        EXPECT_EQ(sender.pending_width(channel), 600 + 49 * 20 + channel);
    EXPECT_TRUE(device->written.isEmpty()) << "nothing goes out inside the slider's own signal";
    settle();
    QByteArray expected;
    for (int channel = 0; channel < kPoseChannels; ++channel)
        expected += sw_frame(channel, 600 + 49 * 20 + channel);
    EXPECT_EQ(device->written, expected);
}

TEST_F(PoseSenderTest, ChannelsTakeTurnsWhileOneSliderNeverRests) {
    console.set_line_pacing(true);
    // Waits without the event loop, so that only the drains below send.
    auto wait_for_line = [this] { std::this_thread::sleep_until(console.link().line_free_at()); };
    // A frame is nine bytes, such as "SW0203e8\r" for channel 2 at 1000. The character at offset 3
    // is the channel's last digit.
    auto last_channel = [this] { return device->written.right(9).mid(3, 1).toInt(); };
    sender.set_width(0, 1000);
    sender.set_width(1, 1000);
    sender.set_width(2, 1000);
    std::vector<int> order;
    for (int turn = 0; turn < 5; ++turn) {
        // A drain on a busy line sends nothing, and last_channel() would then read the previous
        // frame again.
        wait_for_line();
        sender.drain();
        ASSERT_TRUE(console.line_busy()) << "one frame fills the line for 9.4 ms";
        order.push_back(last_channel());
        // Channel 0's slider moves again after every frame.
        sender.set_width(0, 1100 + turn);
    }
    // Channel 0 goes first and is wished again at once, yet 1 and 2 have their turn before it.
    // After those two nothing but channel 0 waits, so it fills the last two turns.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0, 0}));
    // What remains is the wish made after the fifth drain, 1104 on channel 0.
    EXPECT_EQ(sender.pending(), 1);
}

TEST_F(PoseSenderTest, ABusyLineHoldsTheFrameUntilItIsFree) {
    console.set_line_pacing(true);
    console.dispatch(&CSnake::write_SW, 9, 1500);  // 9.4 ms on the line
    device->written.clear();
    sender.set_width(0, 1000);
    // A direct drain() does not force the frame out: the line is busy, so the wish stays pending.
    sender.drain();
    EXPECT_TRUE(device->written.isEmpty());
    EXPECT_EQ(sender.pending(), 1);
    // Nobody calls drain() again, so the sender has to retry by its own timer.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !device->written.isEmpty(); }, 1000));
    // By now line_free_at() includes the new frame as well. Nine bytes of ten bits at 9600 baud
    // take 9.375 ms, and subtracting them gives the moment the earlier frame was through.
    EXPECT_GE(CSnake::Clock::now(), console.link().line_free_at() - std::chrono::microseconds(9375))
        << "sent once the earlier frame had left";
    EXPECT_EQ(device->written, sw_frame(0, 1000));
}

TEST_F(PoseSenderTest, EnableAndDisableGoOutAtOnce) {
    console.set_line_pacing(true);
    // Enabling bypasses the waiting widths and the pacing: the frame is written inside the call,
    // with no event loop needed.
    sender.set_enabled(3, true);
    EXPECT_EQ(device->written, "SE03\r");
    sender.set_enabled(3, false);  // the line is busy: a button never waits
    EXPECT_EQ(device->written, "SE03\rSD03\r");
    sender.set_enabled(12, true);
    EXPECT_EQ(device->written, "SE03\rSD03\r");
    EXPECT_EQ(recorder.messages.size(), 1) << "a channel outside 0-9 is reported";
}

TEST_F(PoseSenderTest, AFailedWriteShowsOneBoxAndDropsWhatWaits) {
    device->fail_writes = true;
    for (int channel = 0; channel < 4; ++channel) sender.set_width(channel, 1000);
    settle();
    // Four channels were waiting. The first failure clears the other three, otherwise each would
    // fail in turn and show its own box.
    EXPECT_EQ(device->write_calls, 1);
    EXPECT_EQ(recorder.messages.size(), 1);
    EXPECT_EQ(sender.pending(), 0);
    EXPECT_EQ(sender.last_sent(0), std::nullopt) << "whether it arrived is unknown";
}

TEST_F(PoseSenderTest, WidthsThePlayerSentCountAsSent) {
    sender.set_width(4, 1000);
    // note_sent() records a width that someone else wrote. It drops the waiting 1000 and makes
    // 1800 the last width sent, so asking for 1800 next sends nothing while 1000 is a change
    // again.
    sender.note_sent(4, 1800);
    EXPECT_EQ(sender.pending(), 0) << "the player's newer width replaces the wish";
    sender.set_width(4, 1800);
    settle();
    EXPECT_TRUE(device->written.isEmpty());
    sender.set_width(4, 1000);
    settle();
    EXPECT_EQ(device->written, sw_frame(4, 1000));
}

TEST_F(PoseSenderTest, StopDropsWhatWaitsAndForgetsWhatWasSent) {
    sender.set_width(0, 1000);
    settle();
    // stop() follows before the event loop can run, so channel 1's frame never reaches the device.
    sender.set_width(1, 1000);
    sender.stop();
    EXPECT_EQ(sender.pending(), 0);
    settle();
    EXPECT_EQ(device->written, sw_frame(0, 1000));
    // A stop may have thrown the frame away: the same width goes out again.
    sender.set_width(0, 1000);
    settle();
    EXPECT_EQ(device->written, sw_frame(0, 1000) + sw_frame(0, 1000));
}

// The far end takes bytes at 960 B/s, as a 9600 baud line does; a hand
// moving three sliders every millisecond asks for far more.
TEST(PoseSenderLine, AHandFasterThanTheLineGetsOnlyNewestWidthsAtTheLinesPace) {
    PacedReader far_end(960);
    ASSERT_TRUE(far_end.ok());
    MessageRecorder recorder;
    Console console(far_end.path());
    ASSERT_TRUE(console.connect_port());
    PoseSender sender(console);

    // Three channels a millisecond at nine bytes a frame ask for about 27,000 bytes a second,
    // against the 960 the line takes.
    constexpr int kChannels = 3;
    std::map<int, int> newest;
    int calls = 0;
    int most_pending = 0;
    struct Sample {
        qint64 ns;
        std::uint64_t written;
    };
    std::vector<Sample> samples;
    QElapsedTimer clock;
    clock.start();
    QTimer hand;
    hand.setTimerType(Qt::PreciseTimer);
    QObject::connect(&hand, &QTimer::timeout, [&] {
        for (int channel = 0; channel < kChannels; ++channel) {
            // Rising widths: a frame older than one already seen would show.
            const int width = 500 + calls;
            sender.set_width(channel, width);
            newest[channel] = width;
        }
        ++calls;
        most_pending = std::max(most_pending, sender.pending());
        samples.push_back({clock.nsecsElapsed(), console.link().bytes_written()});
    });
    hand.start(1);
    // The event loop runs without qWaitFor's naps, so the hand keeps its pace.
    QElapsedTimer waited;
    waited.start();
    // Ends after 600 movements or five seconds. The assertion below tells a slow machine from a
    // finished run.
    while (calls < 600 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    ASSERT_GE(calls, 600);
    // The hand has to rest first, or new wishes would keep pending() above zero and newest would
    // go on changing.
    hand.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sender.pending() == 0; }, 1000));
    // Written bytes may still be on their way. The frames can be compared once the far end has
    // taken all of them.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return far_end.bytes_taken() == console.link().bytes_written(); }, 2000));

    EXPECT_LE(most_pending, kChannels);
    // Between any two moments, no more bytes were written than the line
    // carried, give or take the one frame that may start at once.
    for (std::size_t i = 0; i < samples.size(); i += 10) {
        // The strides thin out the pairs but keep both short and long spans, so a brief burst and
        // a slow drift over the rate are both looked for.
        for (std::size_t j = i + 1; j < samples.size(); j += 7) {
            const double carried = double(samples[j].ns - samples[i].ns) * 960.0 / 1e9;
            // Over 50 ms the line carries 48 bytes, so up to 58 may have been written: nine for a
            // frame that starts at once and one of slack.
            ASSERT_LE(double(samples[j].written - samples[i].written), carried + 9.0 + 1.0)
                << "samples " << i << " to " << j;
        }
    }

    const std::string taken = far_end.taken();
    ASSERT_EQ(taken.size() % 9, 0u);
    std::map<int, int> last;
    int frames = 0;
    for (std::size_t at = 0; at + 9 <= taken.size(); at += 9) {
        const std::string frame = taken.substr(at, 9);
        // A frame boundary that had slipped would fail here, before its digits are read as a
        // channel and a width.
        ASSERT_EQ(frame.substr(0, 3), "SW0");
        const int channel = frame[3] - '0';
        const int width = std::stoi(frame.substr(4, 4), nullptr, 16);
        // A channel not seen before starts at 0 in the map, so its first width, at least 500,
        // passes.
        ASSERT_GT(width, last[channel]) << "no older width after a newer one on channel " << channel;
        last[channel] = width;
        ++frames;
    }
    EXPECT_EQ(last, newest) << "every channel ends at the hand's newest width";
    // 600 movements make 1800 wishes, so fewer than 900 frames may leave. At 9.375 ms a frame, 600
    // ms has room for about 64.
    EXPECT_LT(frames, calls * kChannels / 2) << "most wishes were replaced before they went out";
    EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.join(u'\n').toStdString();
}

}  // namespace
}  // namespace snake::testing
