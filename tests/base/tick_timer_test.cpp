#include "base/tick_timer.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace snake {
namespace {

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
        const QTimer& qt = timer.qtimer();
        for (const Step& step : c.steps) step(timer);
        EXPECT_EQ(timer.is_on(), c.on);
        EXPECT_EQ(qt.isActive(), c.ticking);
        if (c.ticking) {
            EXPECT_EQ(qt.interval(), timer.interval());
        }
        EXPECT_EQ(qt.timerType(), Qt::PreciseTimer);
    }
}

TEST(TickTimer, OnlyAChangedIntervalRestartsTheCount) {
    TickTimer timer(0);
    const QTimer& qt = timer.qtimer();
    timer.set_interval(10'000);
    timer.switch_on();
    // Let the count advance, so that a restart would show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qt.remainingTime() < 9'950; }, 5'000));
    timer.switch_on();
    timer.set_interval(10'000);
    EXPECT_LT(qt.remainingTime(), 9'950);
    timer.set_interval(20'000);
    EXPECT_GT(qt.remainingTime(), 10'000);
}

TEST(TickTimer, TicksArriveWhileOn) {
    TickTimer timer(0);
    int ticks = 0;
    QObject context;
    timer.on_tick(&context, [&] { ++ticks; });
    timer.set_interval(5);
    timer.switch_on();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, 5'000));
    timer.switch_off();
    EXPECT_FALSE(timer.qtimer().isActive());
}

}  // namespace
}  // namespace snake
