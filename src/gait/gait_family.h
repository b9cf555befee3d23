#pragma once
// The three serpenoid gaits a snake of yaw and pitch joints is driven in.
// Each joint's angle is a sine of one phase, so a drive that integrates its
// phase continuously moves every family without a jump:
//
//   undulation:  yaw joints  A sin(phi - i beta) + gamma; pitch joints rest.
//   sidewinding: yaw joints  A sin(phi - i beta);
//                pitch joints P_i sin(phi - i beta + 90 deg): a lifting wave a
//                quarter period behind the sideways one, one wavelength for
//                both, so the body touches the floor in short stationary
//                patches and travels across its own axis (Hatton & Choset).
//                It steers by differential turning (Astley et al.): the
//                two waves' relative amplitude changes along the body, the
//                sideways swing growing toward one end and shrinking toward
//                the other, A_i = A (1 - g s_i / 2) with s_i running from -1
//                at the head to +1 at the tail and g = gamma / 60 deg, so
//                that one end steps further than the other each cycle.
//   rolling:     yaw joints  A sin(phi) + gamma; pitch joints A cos(phi): the
//                body bends into an arc whose plane turns about the body's
//                axis, and the arc rolls sideways over its own cross-section.
//
// joint i counts from the head (0); the joints of one axis count in the same
// sequence as the others, so that a pitch-yaw robot's waves share one
// wavelength along the body. Pure functions.
#include "base/joint_axis.h"

#include <optional>
#include <string_view>

namespace snake {

enum class GaitFamily { Undulation, Sidewinding, Rolling };

inline constexpr GaitFamily kGaitFamilies[] = {GaitFamily::Undulation, GaitFamily::Sidewinding,
                                               GaitFamily::Rolling};

// "undulation", "sidewinding", "rolling": the names files, options and the
// Drive panel use.
std::string_view family_name(GaitFamily family);
std::optional<GaitFamily> family_from_name(std::string_view name);

// Undulation pushes the body along its own axis; sidewinding and rolling
// carry it across.
constexpr bool travels_along_axis(GaitFamily family) { return family == GaitFamily::Undulation; }

struct FamilyWave {
    GaitFamily family = GaitFamily::Undulation;
    double amplitude_deg = 0;        // A: the sideways (yaw) wave, and the rolling arc
    double pitch_amplitude_deg = 0;  // P: sidewinding's lifting wave
    double lag_deg = 0;              // beta: how far joint i trails joint i - 1
    double turn_deg = 0;             // gamma: steering, as each family steers
};

// The largest |gamma| differential turning takes: the sideways swing is
// then half as wide again at one end of the body and half as wide at the
// other.
inline constexpr double kSidewindingFullTurnDeg = 60;
inline constexpr double kSidewindingSwingShare = 0.5;

// The angle of joint (0 = head) of a body of joints joints about axis, in
// degrees, at phase radians.
double family_angle(const FamilyWave& wave, JointAxis axis, int joint, int joints, double phase_rad);

}  // namespace snake
