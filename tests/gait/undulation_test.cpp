/*
 * Checks the joint angles of a travelling body wave and the conversion of an angle to a servo
 * pulse width. An Undulation holds amplitude, lag and turn in degrees, while the phase is in
 * radians; the expected angle is turn + amplitude * sin(phase - joint * lag). One table pins
 * single values of that formula, and a second test pins the relation between neighbouring joints.
 * The width conversion is tested on its own with plain angles, including ones outside the servo's
 * range.
 */
#include "gait/undulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace snake::testing {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(UndulationAngle, FollowsTheSerpenoidPerJoint) {
    struct Case {
        const char* name;
        Undulation u;
        int joint;
        double phase;
        double angle;
    };
    // With a lag of 40 degrees, joint 1 at phase 90 sits at 30 * sin(50), about 22.98. Joint 5
    // crosses zero at phase 200, which is 5 * 40. The turn is added after the sine, so an
    // amplitude of 30 with a turn of -15 peaks at 15.
    const Case cases[] = {
        {"head at the crest", {30, 40, 0}, 0, kPi / 2, 30},
        {"head in the trough", {30, 40, 0}, 0, -kPi / 2, -30},
        {"second joint trails by the lag", {30, 40, 0}, 1, kPi / 2, 30 * std::sin(50 * kPi / 180)},
        {"joint i reaches the crest i lags later", {30, 40, 0}, 3, kPi / 2 + 3 * 40 * kPi / 180, 30},
        {"joint i crosses zero i lags later", {30, 40, 0}, 5, 5 * 40 * kPi / 180, 0},
        {"turn offsets every joint", {30, 40, 10}, 4, 4 * 40 * kPi / 180, 10},
        {"turn adds to the crest", {30, 40, -15}, 0, kPi / 2, 15},
        {"no amplitude holds the turn", {0, 40, 12}, 7, 1.234, 12},
        {"no lag moves all joints together", {20, 0, 0}, 8, kPi / 6, 10},
        {"a full lag equals none", {20, 360, 0}, 2, kPi / 6, 10},
        {"the phase repeats after a cycle", {25, 30, 5}, 2, kPi / 2 + 2 * 30 * kPi / 180 + 2 * kPi, 30},
        {"negative amplitude mirrors", {-30, 40, 0}, 0, kPi / 2, -30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(undulation_angle(c.u, c.joint, c.phase), c.angle, 1e-9);
    }
}

TEST(UndulationAngle, WaveTravelsFromHeadToTail) {
    // A little later in the phase, every joint holds what the joint in front
    // of it held one lag earlier: the wave runs toward the tail.
    const Undulation u{35, 45, 3};
    const double lag = 45 * kPi / 180;
    // Starts at 1 because joint 0 has no joint in front of it to follow.
    for (int joint = 1; joint < 9; ++joint) {
        SCOPED_TRACE(joint);
        EXPECT_NEAR(undulation_angle(u, joint, 0.7 + lag), undulation_angle(u, joint - 1, 0.7), 1e-9);
    }
}

// The width is 1500 + angle * 1000 / 90, rounded to the nearest integer and held within 500 to
// 2500: -95 would give 444 and is held at 500. NaN needs a rule of its own, since every ordering
// comparison with it is false and a range check written that way lets it through.
TEST(PlainWidthForAngle, CentreEndsRoundingAndLimits) {
    struct Case {
        const char* name;
        double angle;
        int width;
    };
    const Case cases[] = {
        {"straight is the centre", 0, 1500},
        {"right angle one way is the top", 90, 2500},
        {"right angle the other way is the bottom", -90, 500},
        {"half way", 45, 2000},
        {"a small angle rounds up", 0.05, 1501},            // 1500.56
        {"a small negative angle rounds up", -0.02, 1500},  // 1499.78
        {"a small angle rounds down", 0.04, 1500},          // 1500.44
        {"past the top is held there", 120, 2500},
        {"past the bottom is held there", -95, 500},
        {"infinite is held", std::numeric_limits<double>::infinity(), 2500},
        {"minus infinite is held", -std::numeric_limits<double>::infinity(), 500},
        {"no number gives the centre", std::numeric_limits<double>::quiet_NaN(), 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plain_width_for_angle(c.angle), c.width);
    }
}

}  // namespace
}  // namespace snake::testing
