#include "drive/drive_motion.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    for (int joint = 0; joint < 9; ++joint) {
        EXPECT_EQ(m.angle(JointAxis::Yaw, joint, 9), 0) << joint;
        EXPECT_EQ(m.angle(JointAxis::Pitch, joint, 9), 0) << joint;
    }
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

// A pitch-yaw snake of nine joints, yaw at the head.
JointAxis axis_of(int joint) { return joint % 2 == 0 ? JointAxis::Yaw : JointAxis::Pitch; }

double largest_angle(const DriveMotion& m) {
    double most = 0;
    for (int joint = 0; joint < 9; ++joint)
        most = std::max(most, std::abs(m.angle(axis_of(joint), joint, 9)));
    return most;
}

// A change of family while driving passes through a straight body: the
// amplitudes and the turn slew to 0 under the old family, then the new one
// takes over and they slew to the wishes; no joint moves faster than the
// slew limits and the wave's own speed allow, and the phase runs on as if
// nothing had changed. Cut into uneven ticks, the switch lands at the same
// moment.
TEST(DriveFamily, ASwitchWhileDrivingPassesThroughAStraightBody) {
    struct Case {
        const char* name;
        GaitFamily from, to;
        double amplitude, pitch, turn;
        double rest_s;  // when the body is straight: the slowest of the three to reach 0
    };
    const Case cases[] = {
        {"undulation to sidewinding", GaitFamily::Undulation, GaitFamily::Sidewinding, 45, 20, 15, 1.5},
        {"sidewinding to rolling", GaitFamily::Sidewinding, GaitFamily::Rolling, 30, 60, -20, 2.0},
        {"rolling to undulation, the turn slowest", GaitFamily::Rolling, GaitFamily::Undulation, 15, 20, 45,
         1.5},
        {"to the same family: nothing to pass", GaitFamily::Rolling, GaitFamily::Rolling, 30, 20, 0, 0},
    };
    const std::vector<double> even(600, 0.01);
    const std::vector<double> uneven = [] {
        std::vector<double> steps;
        for (int i = 0; i < 240; ++i) steps.push_back(i % 3 == 0 ? 0.043 : 0.0115);
        return steps;
    }();
    for (const Case& c : cases) {
        for (const std::vector<double>* steps : {&even, &uneven}) {
            SCOPED_TRACE(::testing::Message()
                         << c.name << (steps == &even ? ", even ticks" : ", uneven ticks"));
            DriveMotion m;
            DriveTargets t{c.amplitude, 40, 0.5, c.turn, c.from, c.pitch};
            m.set_targets(t);
            m.restart();
            m.advance(5);  // settled in the old family
            ASSERT_EQ(m.family(), c.from);
            ASSERT_NEAR(m.amplitude(), c.amplitude, 1e-9);
            t.family = c.to;
            m.set_targets(t);
            const double phase_at_switch = m.phase();
            double elapsed = 0, switched_at = -1;
            double before[9];
            for (int j = 0; j < 9; ++j) before[j] = m.angle(axis_of(j), j, 9);
            for (double dt : *steps) {
                const GaitFamily family = m.family();
                m.advance(dt);
                elapsed += dt;
                if (family != m.family()) {
                    switched_at = elapsed;
                    EXPECT_EQ(m.family(), c.to);
                    EXPECT_LE(m.amplitude(), m.limits().amplitude_deg_per_s * (elapsed - c.rest_s) + 1e-9);
                }
                // A joint moves no faster than the slew limits and the wave's
                // speed allow: the amplitude's, the turn's and the turn's
                // share of the lifting wave, and 0.5 cycles/s of a swing at
                // most twice the largest amplitude.
                const double limit =
                    (3 * m.limits().amplitude_deg_per_s + kTwoPi * 0.5 * 2 * std::max(c.amplitude, c.pitch)) *
                    dt;
                for (int j = 0; j < 9; ++j) {
                    const double now = m.angle(axis_of(j), j, 9);
                    EXPECT_LE(std::abs(now - before[j]), limit + 1e-9) << "joint " << j << " jumped";
                    before[j] = now;
                }
            }
            EXPECT_NEAR(m.phase() - phase_at_switch, kTwoPi * 0.5 * elapsed, 1e-9) << "the phase runs on";
            EXPECT_EQ(m.family(), c.to);
            if (c.from != c.to) {
                ASSERT_GE(switched_at, 0);
                // The switch comes when the slowest value reaches 0, within a tick.
                EXPECT_GE(switched_at, c.rest_s - 1e-9);
                EXPECT_LE(switched_at, c.rest_s + 0.05);
            }
            // And in the end the new family runs the wishes.
            EXPECT_NEAR(m.amplitude(), c.amplitude, 1e-9);
            EXPECT_NEAR(m.pitch_amplitude(), c.pitch, 1e-9);
            EXPECT_NEAR(m.turn(), c.turn, 1e-9);
        }
    }
}

// At the moment of the switch the body is straight: every joint, of either
// axis, at 0 whatever the phase.
TEST(DriveFamily, TheNewFamilyBeginsFromAStraightBody) {
    DriveMotion m;
    DriveTargets t{60, 40, 1.0, 30, GaitFamily::Undulation, 40};
    m.set_targets(t);
    m.restart();
    m.advance(3);
    t.family = GaitFamily::Sidewinding;
    m.set_targets(t);
    EXPECT_TRUE(m.changing_family());
    m.advance(1.0);
    EXPECT_EQ(m.family(), GaitFamily::Undulation) << "still on its way to rest";
    EXPECT_NEAR(m.amplitude(), 30, 1e-9);
    EXPECT_NEAR(m.turn(), 0, 1e-9);
    EXPECT_GT(largest_angle(m), 1) << "the old family still moves";
    m.advance(1.0);  // exactly at rest
    EXPECT_EQ(m.family(), GaitFamily::Sidewinding);
    EXPECT_FALSE(m.changing_family());
    EXPECT_EQ(largest_angle(m), 0);
    m.advance(0.5);
    EXPECT_NEAR(m.amplitude(), 15, 1e-9);
    EXPECT_NEAR(m.pitch_amplitude(), 15, 1e-9);
    // A wish to go back before the rest is reached goes back the same way.
    t.family = GaitFamily::Rolling;
    m.set_targets(t);
    m.advance(0.25);
    EXPECT_EQ(m.family(), GaitFamily::Sidewinding);
    EXPECT_NEAR(m.amplitude(), 7.5, 1e-9);
}

TEST(DriveFamily, ARestartTakesTheWishedFamilyAtOnce) {
    DriveMotion m;
    m.set_targets({30, 40, 0.5, 0, GaitFamily::Rolling, 25});
    m.restart();
    EXPECT_EQ(m.family(), GaitFamily::Rolling);
    EXPECT_EQ(m.pitch_amplitude(), 0) << "ramped in like the amplitude";
    m.advance(0.5);
    EXPECT_NEAR(m.pitch_amplitude(), 12.5, 1e-9);
    m.set_targets({30, 40, 0.5, 0, GaitFamily::Rolling, 200});
    EXPECT_EQ(m.targets().pitch_amplitude_deg, DriveRanges::kMaxPitchAmplitude);
    m.set_targets({30, 40, 0.5, 0, GaitFamily::Rolling, NAN});
    EXPECT_EQ(m.targets().pitch_amplitude_deg, DriveRanges::kMinPitchAmplitude);
}

}  // namespace
}  // namespace snake::testing
