// The virtual clock the lab runs the console on: alarms ring at their own
// moments and in order, what they queue runs before time moves on, and an
// alarm that is stopped, restarted or gone does not ring where it was.
#include "base/clock.h"

#include <QObject>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace snake {
namespace {

using std::chrono::milliseconds;

double seconds(Clock::time_point t) { return std::chrono::duration<double>(t - Clock::time_point{}).count(); }

TEST(VirtualClock, AlarmsRingAtTheirMomentsInOrder) {
    VirtualClock clock;
    std::vector<std::string> rung;
    const auto note = [&](const char* name) {
        return [&clock, &rung, name] {
            rung.push_back(name + std::string("@") + std::to_string(seconds(clock.now())));
        };
    };
    auto late = clock.alarm(note("late"));
    auto first = clock.alarm(note("first"));
    auto tie = clock.alarm(note("tie"));
    auto stopped = clock.alarm(note("stopped"));
    auto moved = clock.alarm(note("moved"));
    auto gone = clock.alarm(note("gone"));
    // An alarm that starts another from its ring: the other rings within
    // the same advance, at its own moment.
    std::unique_ptr<Alarm> chained;
    auto starter = clock.alarm([&] {
        rung.push_back("starter@" + std::to_string(seconds(clock.now())));
        chained->start(milliseconds(100));
    });
    chained = clock.alarm(note("chained"));

    late->start(milliseconds(900));
    first->start(milliseconds(100));
    tie->start(milliseconds(100));  // started after first: rings after it
    stopped->start(milliseconds(200));
    stopped->stop();
    moved->start(milliseconds(300));
    moved->start(milliseconds(700));  // a new start replaces the last
    gone->start(milliseconds(400));
    gone.reset();
    starter->start(milliseconds(500));

    clock.advance_to(Clock::time_point{} + milliseconds(800));
    EXPECT_EQ(rung, (std::vector<std::string>{"first@0.100000", "tie@0.100000", "starter@0.500000",
                                              "chained@0.600000", "moved@0.700000"}));
    EXPECT_EQ(seconds(clock.now()), 0.8) << "the clock stands where it was taken";
    Clock::time_point next;
    ASSERT_TRUE(clock.next_due(&next));
    EXPECT_EQ(seconds(next), 0.9);
    clock.advance_by(milliseconds(50));
    EXPECT_EQ(rung.size(), 5u) << "not yet due";
    clock.advance_by(milliseconds(100));
    EXPECT_EQ(rung.back(), "late@0.900000");
    EXPECT_FALSE(clock.next_due(&next));
}

TEST(VirtualClock, WhatAnAlarmQueuesRunsAtItsMoment) {
    VirtualClock clock;
    QObject context;
    double ran_at = -1;
    auto alarm = clock.alarm([&] {
        QMetaObject::invokeMethod(
            &context, [&] { ran_at = seconds(clock.now()); }, Qt::QueuedConnection);
    });
    alarm->start(milliseconds(250));
    clock.advance_to(Clock::time_point{} + milliseconds(1000));
    EXPECT_EQ(ran_at, 0.25);
}

TEST(VirtualClock, AnAlarmOutlivingItsClockIsHarmless) {
    std::unique_ptr<Alarm> alarm;
    {
        VirtualClock clock;
        alarm = clock.alarm([] {});
        alarm->start(milliseconds(10));
    }
    alarm->start(milliseconds(10));  // nothing to ring it now
    alarm->stop();
    EXPECT_FALSE(alarm->active());
}

}  // namespace
}  // namespace snake
