/*
 * Drives WaveGait through a fake console and compares the exact bytes its device receives.
 * Starting prepares three servos and sends row zero of the chosen gait; each tick that goes out
 * then advances the console's tick counter and sends the row for the new value, one frame per
 * channel. The counter belongs to the console, so it survives stop, restart and a change of gait.
 * The later tests cover what holds a tick back or ends the gait: replies still awaited, a busy
 * line, and a failed write.
 */
#include "gait/wave_gait.h"

#include "gait/prepare_servos.h"
#include "gait_frames.h"
#include "support/fake_console.h"

#include <QList>
#include <QTest>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>

namespace snake::testing {
namespace {

// Expected widths of one tick, with the array index as the channel: dr for WaveMode::Dr, pa for
// WaveMode::Pa.
struct WidthRow {
    int r;
    std::array<int, 3> dr;
    std::array<int, 3> pa;
};

// Every width the two gaits send, by tick mod 10.
constexpr WidthRow kRows[] = {
    {0, {500, 1000, 2000}, {1083, 1500, 1916}},  {1, {700, 1200, 2200}, {1216, 1700, 2005}},
    {2, {900, 1400, 2400}, {1394, 1855, 2050}},  {3, {1100, 1600, 2400}, {1605, 1966, 2050}},
    {4, {1300, 1800, 2200}, {1783, 2033, 2005}}, {5, {1500, 2000, 2000}, {1916, 2055, 1916}},
    {6, {1700, 2200, 1800}, {2005, 2033, 1783}}, {7, {1900, 2400, 1600}, {2050, 1966, 1605}},
    {8, {2100, 2400, 1400}, {2050, 1855, 1394}}, {9, {2300, 2200, 1200}, {2005, 1700, 1216}},
};

// Looks the row up by position, so kRows must stay in order of r. A row is three frames of nine
// bytes; width 500 on channel 0 is SW0001f4 and a carriage return.
QByteArray dr_row(int r) { return sw_frames({kRows[r].dr[0], kRows[r].dr[1], kRows[r].dr[2]}); }
QByteArray pa_row(int r) { return sw_frames({kRows[r].pa[0], kRows[r].pa[1], kRows[r].pa[2]}); }

class WaveGaitTest : public FakeConsoleTest {
protected:
    // The console's own timer and not a copy, so the tests see and change the timer the gait runs
    // on.
    TickTimer& timer1 = console.wave_timer();
    WaveGait gait{console};
};

// The width is 1500 + degrees * 1000 / 90 with the fraction cut off: 37.5 gives 1916.67 and
// becomes 1916, where rounding would make it 1917. The Pa rows of the table depend on this.
TEST(WaveWidth, AngleMapsLinearlyOntoPulseWidthTruncated) {
    struct Case {
        double degrees;
        int width;
    };
    const Case cases[] = {{-90, 500},   {0, 1500},     {90, 2500}, {-45, 1000},
                          {37.5, 1916}, {-37.5, 1083}, {50, 2055}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(width_from_angle(c.degrees), c.width);
    }
}

TEST_F(WaveGaitTest, EachTickSendsItsRowInChannelOrderAndRepeatsEveryTenTicks) {
    window.debug = false;
    for (const WidthRow& row : kRows) {
        // All four ticks end in the digit r, so they must select the same row. The largest,
        // 2147483639, still fits in 32 bits.
        for (std::int32_t tick : {row.r, row.r + 10, 1'000'000'000 + row.r, 2'147'483'630 + row.r}) {
            SCOPED_TRACE(tick);
            device->written.clear();
            gait.send_widths(WaveMode::Dr, tick);
            EXPECT_EQ(device->written, dr_row(row.r));
            device->written.clear();
            gait.send_widths(WaveMode::Pa, tick);
            EXPECT_EQ(device->written, pa_row(row.r));
        }
    }
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(WaveGaitTest, StartButtonPreparesThreeServosAndSendsTickZeroLoggingOnlyTheWidths) {
    struct Case {
        const char* name;
        WaveMode mode;
        QByteArray tick_zero;
        QStringList log;
    };
    const Case cases[] = {
        {"Dr", WaveMode::Dr, dr_row(0), {"SW0001f4", "SW0103e8", "SW0207d0"}},
        {"Pa", WaveMode::Pa, pa_row(0), {"SW00043b", "SW0105dc", "SW02077c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->written.clear();
        window.lines.clear();
        // Without this the second case would be a switch of a running gait instead of a fresh
        // start.
        gait.stop();
        gait.start(c.mode);
        EXPECT_EQ(device->written, prepare_frames(3) + c.tick_zero);
        EXPECT_EQ(window.lines, c.log);
        EXPECT_EQ(gait.mode(), c.mode);
        EXPECT_TRUE(timer1.ticking());
        EXPECT_EQ(timer1.interval(), 200);
    }
    EXPECT_EQ(console.gait_tick(), 0);  // the buttons never touch the counter
}

TEST_F(WaveGaitTest, StopHaltsTheTimerAndSendsNothing) {
    gait.start(WaveMode::Dr);
    device->written.clear();
    gait.stop();
    EXPECT_FALSE(timer1.ticking());
    EXPECT_TRUE(device->written.isEmpty());
    EXPECT_EQ(gait.mode(), WaveMode::Dr);
}

TEST_F(WaveGaitTest, RestartAfterStopSendsRowZeroThenContinuesTheCounter) {
    // Starting sends row 0 but leaves the counter at 7. The next tick advances first and sends
    // afterwards, hence 8 and row 8.
    console.set_gait_tick(7);
    gait.start(WaveMode::Dr);
    gait.stop();
    gait.start(WaveMode::Dr);
    device->written.clear();
    gait.tick();
    EXPECT_EQ(console.gait_tick(), 8);
    EXPECT_EQ(device->written, dr_row(8));
    gait.tick();
    gait.tick();  // tick 10 wraps to row 0: channel 0 jumps from 2300 to 500
    EXPECT_EQ(device->written, dr_row(8) + dr_row(9) + dr_row(0));
}

TEST_F(WaveGaitTest, SwitchingGaitWhileRunningKeepsTheTimerRhythm) {
    // Ten seconds keeps the timer from firing during the test; the ticks are called by hand.
    timer1.set_interval(10'000);
    gait.start(WaveMode::Dr);
    console.set_gait_tick(3);
    // Let the running timer's count advance, so that a restart would show.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return timer1.remaining() < std::chrono::milliseconds(9'950); }, 5'000));
    device->written.clear();
    gait.start(WaveMode::Pa);
    EXPECT_TRUE(timer1.ticking());
    // A restarted timer would be back near 10000 ms, so a lower remainder shows that the running
    // one was left alone.
    EXPECT_LT(timer1.remaining(), std::chrono::milliseconds(9'950));
    EXPECT_EQ(device->written, prepare_frames(3) + pa_row(0));
    device->written.clear();
    gait.tick();
    EXPECT_EQ(device->written, pa_row(4));
}

TEST_F(WaveGaitTest, RunningTimerDrivesTheGait) {
    timer1.set_interval(5);
    gait.start(WaveMode::Pa);
    ASSERT_TRUE(QTest::qWaitFor([this] { return console.gait_tick() >= 2; }, 5'000));
    gait.stop();
    // More ticks may have gone out before the wait noticed the counter, so just the preparation
    // and the first three rows of 27 bytes are compared.
    EXPECT_EQ(device->written.left(prepare_frames(3).size() + 3 * 27),
              prepare_frames(3) + pa_row(0) + pa_row(1) + pa_row(2));
}

TEST_F(WaveGaitTest, PreparationGoesStraightToTheLinkAndIsNeverLogged) {
    struct Case {
        const char* name;
        bool replies;
        qint64 write_limit;
        QByteArray written;
        int messages;
    };
    const Case cases[] = {
        {"replies awaited", true, -1, prepare_frames(3), 0},
        // A failing command does not stop the sequence.
        {"every write short", false, 2, "SOSESESESC", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        switch_feedback(c.replies);
        device->written.clear();
        window.lines.clear();
        recorder.messages.clear();
        // With a limit of 2, each of the five commands gets its first two bytes out, which gives
        // SO, SE three times and SC, and one message per command.
        device->write_limit = c.write_limit;
        device->pending = c.replies ? QByteArray("ok\rok\rok\rok\rok\r") : QByteArray();
        prepare_servos(console, 3);
        EXPECT_EQ(device->written, c.written);
        EXPECT_EQ(recorder.messages.size(), c.messages);
        EXPECT_TRUE(window.lines.isEmpty());
        EXPECT_TRUE(device->pending.isEmpty());  // every reply was taken
    }
}

TEST_F(WaveGaitTest, FeedbackLogsEachWidthFollowedByItsReply) {
    // The five p replies answer the preparation and stay out of the log; a, b and c belong to the
    // three widths.
    answer_every_frame("p\rp\rp\rp\rp\ra\rb\rc\r");
    gait.start(WaveMode::Dr);
    EXPECT_EQ(window.lines, QStringList({"SW0001f4", "a", "SW0103e8", "b", "SW0207d0", "c"}));
}

TEST_F(WaveGaitTest, TickDueWhileATickIsStillUnderWayIsSkippedAndCounted) {
    gait.start(WaveMode::Dr);
    console.set_gait_tick(4);
    timer1.set_interval(60'000);  // only the ticks below fall due
    answer_every_frame("");       // the replies come late
    gait.tick();
    // The tick has returned with its first frame sent; channels 1 and 2 follow as the replies come
    // in.
    EXPECT_EQ(device->written, dr_row(5).left(9)) << "one frame at a time while its reply is awaited";
    int due_meanwhile = 0;
    QTimer::singleShot(50, [&] {
        ++due_meanwhile;
        gait.tick();
    });
    // Arrives after the second tick at 50 ms, so that one finds the first still waiting.
    QTimer::singleShot(100, [&] { device->arrive("a\rb\rc\r"); });
    ASSERT_TRUE(settle(link));
    EXPECT_EQ(due_meanwhile, 1);
    EXPECT_EQ(console.gait_tick(), 5) << "the tick due meanwhile did not count";
    EXPECT_EQ(gait.skipped_ticks(), 1u);
    EXPECT_EQ(console.skipped_ticks(), 1u) << "the console's one count has it";
    EXPECT_EQ(device->written, dr_row(5));
    const QList<QByteArray> frames = dr_row(5).split('\r');
    EXPECT_EQ(window.lines, (QStringList{frames[0], "a", frames[1], "b", frames[2], "c"}))
        << "each frame logged with its own reply";
    EXPECT_TRUE(recorder.messages.isEmpty());
    // Once the tick's commands have ended, the next tick goes out.
    device->written.clear();
    // The replies are laid ready beforehand, so this tick can finish within the call.
    device->pending = "a\rb\rc\r";
    gait.tick();
    EXPECT_EQ(console.gait_tick(), 6);
    EXPECT_EQ(device->written, dr_row(6));
}

TEST_F(WaveGaitTest, FailingTickStopsItsTimerBeforeTheOneBoxAndSendsNothingMore) {
    gait.start(WaveMode::Dr);
    device->written.clear();
    device->fail_writes = true;  // channel 0 fails
    QList<bool> timer_on_at_box;
    // Runs while the message is being shown. Writing works again from here, so a tick that still
    // got through would leave bytes in device->written.
    recorder.on_message = [&](const QString&) {
        timer_on_at_box << timer1.is_on();
        device->fail_writes = false;
        gait.tick();  // a tick that falls due while the box is open
    };
    gait.tick();
    EXPECT_EQ(recorder.messages, QStringList{"Input/output error"});
    EXPECT_EQ(timer_on_at_box, QList<bool>{false});
    EXPECT_EQ(device->written, QByteArray()) << "channels 1 and 2 of the failed tick are not sent";
    gait.tick();
    EXPECT_EQ(device->written, QByteArray()) << "the stopped gait sends nothing more";
}

// A failed preparation command does not stop the ones after it, but a failed width ends the tick
// and the gait. That makes five messages plus one, not five plus three.
TEST_F(WaveGaitTest, StartWhoseFirstTickFailsLeavesTheTimerOff) {
    device->fail_writes = true;
    gait.start(WaveMode::Pa);
    EXPECT_FALSE(timer1.is_on());
    // Five preparation commands and the first width: one box each, no more.
    EXPECT_EQ(recorder.messages.size(), 6);
}

TEST_F(WaveGaitTest, TicksWaitForTheLineAndStopDiscardsTheQueue) {
    console.set_line_pacing(true);
    gait.start(WaveMode::Dr);  // 5 + 3 frames: about 40 ms of line at 9600 baud
    EXPECT_TRUE(console.line_busy());
    device->written.clear();
    gait.tick();
    EXPECT_EQ(device->written, QByteArray()) << "the line still carries the first tick";
    EXPECT_EQ(gait.skipped_ticks(), 1u);
    // A skipped tick leaves the counter alone, so the gait is delayed and no row is lost: the next
    // tick to go out sends row 1.
    EXPECT_EQ(console.gait_tick(), 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !console.line_busy(); }, 1000));
    gait.tick();
    EXPECT_EQ(device->written, dr_row(1));

    // Compared as a difference, so discards made before this point do not matter. The tick just
    // sent has filled the line again, which gives stop something to drop.
    const int discards = device->discards;
    gait.stop();
    EXPECT_EQ(device->discards, discards + 1);
    EXPECT_FALSE(console.line_busy()) << "what was discarded no longer holds the line";
}

// From 2147483647, on row 7, the counter goes to -2147483648. The % operator gives -8 there, which
// must be brought up to 2 before it can select a row, so the sequence jumps from row 7 to row 2.
// Plain signed overflow is undefined in C++, so the step past the limit cannot be a bare increment
// of the 32-bit value.
TEST_F(WaveGaitTest, CounterWrapsAtItsLimitAndKeepsSendingTableRows) {
    gait.start(WaveMode::Dr);
    console.set_gait_tick(std::numeric_limits<std::int32_t>::max());
    device->written.clear();
    gait.tick();
    EXPECT_EQ(console.gait_tick(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(device->written, dr_row(2));  // -2147483648 lies on row 2 counting upward
}

}  // namespace
}  // namespace snake::testing
