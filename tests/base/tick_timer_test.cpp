/*
 * Drives a TickTimer through its switch, its interval and begin_tick, and checks the state it
 * reports afterwards. Two tests wait in a running event loop for real ticks, one moves a
 * VirtualClock by hand, and the other two look at state right after the calls. begin_tick returns
 * a token that keeps the timer in its sending state until the token goes out of scope; a tick
 * refused while the timer is on adds to skipped_ticks.
 */
#include "base/tick_timer.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

namespace snake {
namespace {

// The switch and the ticking are separate states: ticking needs the switch on and a positive
// interval. After 30, on, 0 the timer is still on but no longer ticks, so a later positive
// interval could start it again.
TEST(TickTimer, IntervalZeroMeansNoTicks) {
    using Step = std::function<void(TickTimer&)>;
    const Step on = [](TickTimer& t) { t.switch_on(); };
    const Step off = [](TickTimer& t) { t.switch_off(); };
    const auto set = [](int ms) { return Step([ms](TickTimer& t) { t.set_interval(ms); }); };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool on;
        bool ticking;
    };
    const Case cases[] = {
        {"on at 0 does not tick", {set(0), on}, true, false},
        {"0 to positive while on starts ticking", {set(0), on, set(30)}, true, true},
        {"positive to 0 while on stops ticking", {set(30), on, set(0)}, true, false},
        {"negative is like 0", {set(-5), on}, true, false},
        {"off stops", {set(30), on, off}, false, false},
        {"interval while off does not start", {set(30)}, false, false},
        {"on at positive ticks", {set(30), on}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TickTimer timer(0);
        for (const Step& step : c.steps) step(timer);
        EXPECT_EQ(timer.is_on(), c.on);
        EXPECT_EQ(timer.ticking(), c.ticking);
        if (c.ticking) {
            // Real time passes between the last step and this check, so only the upper bound is
            // certain.
            EXPECT_LE(timer.remaining(), std::chrono::milliseconds(timer.interval()));
        }
    }
}

TEST(TickTimer, OnlyAChangedIntervalRestartsTheCount) {
    VirtualClock clock;
    TickTimer timer(0, clock);
    using std::chrono::milliseconds;
    timer.set_interval(10'000);
    timer.switch_on();
    // Let the count advance, so that a restart would show.
    clock.advance_by(milliseconds(100));
    timer.switch_on();
    timer.set_interval(10'000);
    // Neither switching on again nor setting the same interval may restart the count: 10000 less
    // the 100 advanced leaves 9900, where a restart would show 10000.
    EXPECT_EQ(timer.remaining(), milliseconds(9'900));
    timer.set_interval(20'000);
    EXPECT_EQ(timer.remaining(), milliseconds(20'000));
}

TEST(TickTimer, TicksArriveWhileOn) {
    TickTimer timer(0);
    int ticks = 0;
    QObject context;
    timer.on_tick(&context, [&] { ++ticks; });
    timer.set_interval(5);
    timer.switch_on();
    // Waiting for two ticks shows that the timer repeats. The wait runs the event loop, without
    // which no tick would be delivered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, 5'000));
    timer.switch_off();
    EXPECT_FALSE(timer.ticking());
}

TEST(TickTimer, TicksDueWhileATickRunsAreCountedAsSkipped) {
    // Each tick takes about five intervals: in a wait that lets the event
    // loop run (a reply wait), or holding the loop up. Either way every tick
    // that fell due is sent or counted as skipped.
    struct Case {
        const char* name;
        bool loop_runs;
    } cases[] = {{"a wait inside the tick", true}, {"the event loop held up", false}};
    constexpr int kIntervalMs = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TickTimer timer(kIntervalMs);
        QObject context;
        int sent = 0;
        timer.on_tick(&context, [&] {
            // The token lives until the handler returns. A tick delivered inside qWait enters this
            // handler again, gets no token and leaves before it counts as sent.
            const auto tick = timer.begin_tick();
            if (!tick) return;
            ++sent;
            if (c.loop_runs) {
                QTest::qWait(5 * kIntervalMs);
            } else {
                QThread::msleep(5 * kIntervalMs);
            }
        });
        QElapsedTimer run;
        timer.switch_on();
        run.start();
        QTest::qWait(40 * kIntervalMs);
        timer.switch_off();
        // The wait can overrun its 400 ms when a tick is still running at its end, so the ticks
        // due come from the measured time.
        const qint64 due = run.elapsed() / kIntervalMs;
        EXPECT_GT(timer.skipped_ticks(), 0u);
        const auto accounted = static_cast<qint64>(sent) + static_cast<qint64>(timer.skipped_ticks());
        // The last one or two due may still have been on their way.
        EXPECT_GE(accounted, due - 2) << sent << " sent";
        EXPECT_LE(accounted, due) << sent << " sent";
    }
}

TEST(TickTimer, BeginTickSkipsWhileSendingOrTheLineIsBusyAndNotWhenOff) {
    // Ten seconds keeps the timer's own ticks out of the test; the skips counted come from the
    // direct calls below.
    TickTimer timer(10'000);
    bool line_busy = false;
    timer.set_line_check([&line_busy] { return line_busy; });
    EXPECT_FALSE(timer.begin_tick()) << "off: not a tick at all";
    timer.switch_on();
    EXPECT_EQ(timer.skipped_ticks(), 0u);
    {
        const auto tick = timer.begin_tick();
        ASSERT_TRUE(tick);
        EXPECT_TRUE(timer.sending());
        EXPECT_FALSE(timer.begin_tick()) << "a tick is still in progress";
    }
    EXPECT_FALSE(timer.sending());
    line_busy = true;
    EXPECT_FALSE(timer.begin_tick());
    EXPECT_TRUE(timer.begin_tick(false)) << "a tick that sends nothing does not wait for the line";
    // The two are the nested call and the one on the busy line. The call while off and the one
    // that sends nothing add none.
    EXPECT_EQ(timer.skipped_ticks(), 2u);
}

}  // namespace
}  // namespace snake
