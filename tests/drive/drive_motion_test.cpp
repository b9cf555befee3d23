/*
 * Checks the motion arithmetic by handing it time steps directly, with no console, timer or event
 * loop, so results can be compared to within 1e-9. Time counts only after a restart; from then on,
 * advancing moves amplitude, lag, speed and turn toward their targets at limited rates and adds
 * the speed over the elapsed time to the phase. The tests read these values back after chosen
 * steps.
 */
#include "drive/drive_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace snake::testing {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// With start_speed zero the motion comes back still at rest, so the caller's first step includes
// the speeding up. Otherwise it already runs at start_speed, and the change to the second target
// is still to be made.
DriveMotion moving(double speed, double start_speed = 0) {
    DriveMotion m;
    m.set_targets({30, 40, start_speed, 0});
    m.restart();
    if (start_speed != 0) m.advance(10);  // long enough to reach it
    m.set_targets({30, 40, speed, 0});
    return m;
}

double phase_after(DriveMotion m, const std::vector<double>& steps) {
    const double before = m.phase();
    for (double dt : steps) m.advance(dt);
    return m.phase() - before;
}

TEST(DrivePhase, FollowsRealTimeHoweverTheTicksFall) {
    struct Case {
        const char* name;
        double from_speed, to_speed;
        std::vector<double> steps;
        double cycles;
    };
    // The cycles are the area under the speed, which changes by 1 cycle/s in a second. From 0 to 1
    // in a single 1.5 s step, the first second covers 0.5 and the remaining half second another
    // 0.5, giving 1.0. From 0.6 to 0 the speed falls for 0.6 s, covering 0.6 * 0.6 / 2 = 0.18, and
    // the last 0.2 s adds nothing.
    const Case cases[] = {
        {"steady, even ticks", 0.5, 0.5, {0.1, 0.1, 0.1, 0.1}, 0.2},
        {"steady, ticks skipped", 0.5, 0.5, {0.1, 0.3}, 0.2},
        {"steady, uneven ticks", 0.5, 0.5, {0.013, 0.25, 0.137}, 0.2},
        {"backing up runs the phase back", -0.5, -0.5, {0.2, 0.2}, -0.2},
        {"speeding up in one tick", 0, 1, {0.5}, 0.125},
        {"speeding up in many ticks", 0, 1, std::vector<double>(50, 0.01), 0.125},
        {"reaching the speed inside a tick", 0, 1, {1.5}, 1.0},
        {"reaching it over ticks", 0, 1, {0.3, 0.9, 0.3}, 1.0},
        {"from forward to backward", 1, -1, {2.0}, 0.0},
        {"slowing to a stop", 0.6, 0, {0.2, 0.2, 0.2, 0.2}, 0.18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(phase_after(moving(c.to_speed, c.from_speed), c.steps), kTwoPi * c.cycles, 1e-9);
    }
}

TEST(DrivePhase, ChangingTheSpeedLeavesThePhaseWhereItIs) {
    DriveMotion m = moving(0.8);
    m.advance(0.7);
    const double phase = m.phase();
    const std::vector<double> speeds = {1.5, -1.5, 0, 0.2};
    for (double speed : speeds) {
        m.set_targets({30, 40, speed, 0});
        EXPECT_EQ(m.phase(), phase);
        m.advance(0);
        EXPECT_EQ(m.phase(), phase) << "no time, no motion";
    }
}

TEST(DriveSlew, EachValueFollowsItsTargetNoFasterThanItsLimit) {
    DriveMotion m;
    m.set_targets({30, 40, 0, 0});
    m.restart();
    m.advance(5);  // the ramp is over
    m.set_targets({60, 100, 1.5, -45});
    struct Expect {
        double after_s;
        double amplitude, lag, speed, turn;
    };
    // The steps add up: the rows stand at 0.1, 0.5, 1, 2 and 5 s. At 30 degrees a second the lag
    // goes from 40 to 70 in the first second and reaches 100 in the next.
    const Expect expected[] = {
        {0.1, 33, 43, 0.1, -3},   {0.4, 45, 55, 0.5, -15},   // 0.5 s in all
        {0.5, 60, 70, 1.0, -30},  {1.0, 60, 100, 1.5, -45},  // every value at its target and staying there
        {3.0, 60, 100, 1.5, -45},
    };
    for (const Expect& e : expected) {
        m.advance(e.after_s);
        EXPECT_NEAR(m.amplitude(), e.amplitude, 1e-9);
        EXPECT_NEAR(m.lag(), e.lag, 1e-9);
        EXPECT_NEAR(m.speed(), e.speed, 1e-9);
        EXPECT_NEAR(m.turn(), e.turn, 1e-9);
    }
}

TEST(DriveSlew, StartRampsTheAmplitudeInFromAStraightBodyOverOneSecond) {
    DriveMotion m;
    m.set_targets({60, 40, 1, 20});
    m.advance(3);  // before a start, time has no say
    m.restart();
    EXPECT_EQ(m.amplitude(), 0);
    EXPECT_EQ(m.speed(), 0);
    EXPECT_EQ(m.turn(), 0);
    for (int joint = 0; joint < 9; ++joint) EXPECT_EQ(m.angle(joint), 0) << joint;
    m.advance(0.25);
    EXPECT_NEAR(m.amplitude(), 15, 1e-9) << "a quarter of the way after a quarter second";
    m.advance(0.5);
    EXPECT_NEAR(m.amplitude(), 45, 1e-9);
    EXPECT_TRUE(m.ramping());
    m.advance(0.5);
    EXPECT_NEAR(m.amplitude(), 60, 1e-9);
    EXPECT_FALSE(m.ramping());
}

TEST(DriveTargets, WishesOutsideTheRangesAreHeldAtTheirEnds) {
    DriveMotion m;
    m.set_targets({200, -10, 9, -100});
    EXPECT_EQ(m.targets().amplitude_deg, DriveRanges::kMaxAmplitude);
    EXPECT_EQ(m.targets().lag_deg, DriveRanges::kMinLag);
    EXPECT_EQ(m.targets().speed_cps, DriveRanges::kMaxSpeed);
    EXPECT_EQ(m.targets().turn_deg, DriveRanges::kMinTurn);
    // NaN compares false with both ends of a range, so a plain clamp would let it through; here it
    // has to come out as 0.
    m.set_targets({NAN, NAN, NAN, NAN});
    EXPECT_EQ(m.targets().speed_cps, 0) << "no wish is no motion";
    EXPECT_EQ(m.targets().turn_deg, 0);
    EXPECT_EQ(m.targets().amplitude_deg, 0);
}

}  // namespace
}  // namespace snake::testing
