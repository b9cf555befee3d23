/*
 * Checks the joint angles that family_angle computes for the three gait families, and the reading
 * of family names. The first test compares single joints with values worked out by hand, the
 * second compares undulation with undulation_angle, and the third covers how a turn reshapes
 * sidewinding. The tests share no state, so they can run in any order.
 */
#include "gait/gait_family.h"

#include "gait/undulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace snake::testing {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr JointAxis kYaw = JointAxis::Yaw, kPitch = JointAxis::Pitch;

TEST(GaitFamily, EachFamilyMovesEachAxisAsItsWaveSays) {
    struct Case {
        const char* name;
        FamilyWave wave;
        JointAxis axis;
        int joint;
        double phase;
        double angle;
    };
    // The numbers are yaw amplitude, pitch amplitude, lag per joint and turn or offset, all in
    // degrees; phases are in radians. In the first case the phase is 90 + 2 * 40 degrees, joint
    // 2's lag takes off 80, and the crest gives 30 + 10 = 40.
    const FamilyWave undulation{GaitFamily::Undulation, 30, 20, 40, 10};
    const FamilyWave sidewinding{GaitFamily::Sidewinding, 30, 20, 40, 0};
    // The 99 must have no effect: rolling is expected to reach 25 on both axes.
    const FamilyWave rolling{GaitFamily::Rolling, 25, 99, 40, 0};
    const Case cases[] = {
        {"undulation: yaw is the serpenoid with its offset", undulation, kYaw, 2,
         kPi / 2 + 2 * 40 * kPi / 180, 40},
        {"undulation: pitch joints lie flat", undulation, kPitch, 3, 1.0, 0},
        {"sidewinding: yaw is the sideways wave", sidewinding, kYaw, 0, kPi / 2, 30},
        {"sidewinding: pitch lifts a quarter period ahead", sidewinding, kPitch, 0, 0, 20},
        {"sidewinding: pitch trails by the same lag", sidewinding, kPitch, 3, 3 * 40 * kPi / 180, 20},
        {"sidewinding: lifting crosses zero when the sideways wave peaks", sidewinding, kPitch, 1,
         kPi / 2 + 40 * kPi / 180, 0},
        {"rolling: every yaw joint on the same sine, no lag", rolling, kYaw, 7, kPi / 2, 25},
        {"rolling: pitch joints in quadrature", rolling, kPitch, 5, 0, 25},
        {"rolling: the arc turns through pitch", rolling, kPitch, 5, kPi, -25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(family_angle(c.wave, c.axis, c.joint, 9, c.phase), c.angle, 1e-9);
    }
}

TEST(GaitFamily, UndulationOnYawIsTheDrivesSerpenoid) {
    const FamilyWave wave{GaitFamily::Undulation, 35, 45, 45, -7};
    for (int joint = 0; joint < 9; ++joint)
        for (double phase : {0.0, 0.9, 4.0})
            EXPECT_DOUBLE_EQ(family_angle(wave, kYaw, joint, 9, phase),
                             undulation_angle({35, 45, -7}, joint, phase));
}

TEST(GaitFamily, SidewindingTurnsBySwingingOneEndWider) {
    // At phase pi/2 a yaw joint at the head is at its crest, so the angle is
    // its amplitude there: the turn tilts the sideways swing along the body,
    // the middle keeps the plain amplitude, a full turn swings the head end
    // half as wide again and the tail end half as wide; the lifting wave
    // keeps its amplitude.
    const auto swing = [](double turn, int joint) {
        // With zero lag each yaw joint crests at pi/2, so joints can be compared at one phase.
        const FamilyWave w{GaitFamily::Sidewinding, 30, 20, 0, turn};
        return family_angle(w, kYaw, joint, 9, kPi / 2);
    };
    EXPECT_NEAR(swing(0, 0), 30, 1e-9);
    EXPECT_NEAR(swing(30, 4), 30, 1e-9);
    // Half the tilt of a full turn: 30 * 1.25 = 37.5 at the head, 30 * 0.75 = 22.5 at the tail.
    EXPECT_NEAR(swing(30, 0), 37.5, 1e-9);
    EXPECT_NEAR(swing(30, 8), 22.5, 1e-9);
    EXPECT_NEAR(swing(-30, 0), 22.5, 1e-9);
    EXPECT_NEAR(swing(kSidewindingFullTurnDeg, 0), 45, 1e-9);
    EXPECT_NEAR(swing(kSidewindingFullTurnDeg, 8), 15, 1e-9);
    EXPECT_NEAR(swing(10 * kSidewindingFullTurnDeg, 8), 15, 1e-9) << "more than a full turn is a full turn";
    for (double turn : {-60.0, 0.0, 45.0})
        EXPECT_NEAR(family_angle({GaitFamily::Sidewinding, 30, 20, 0, turn}, kPitch, 8, 9, 0), 20, 1e-9);
}

TEST(GaitFamily, NamesReadBackAndNothingElseIsAFamily) {
    for (GaitFamily family : kGaitFamilies) EXPECT_EQ(family_from_name(family_name(family)), family);
    // Matching is exact: an empty name, a capital, a shortened name and a trailing space are all
    // refused.
    for (const char* name : {"", "Sidewinding", "roll", "undulation "})
        EXPECT_FALSE(family_from_name(name)) << name;
}

}  // namespace
}  // namespace snake::testing
