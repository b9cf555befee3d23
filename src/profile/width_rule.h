#pragma once
// The one rule every width passes before it reaches a servo.
//  - A width the operator typed or a script row names is absolute: it goes
//    out as it is, or, outside the channel's limits, not at all. The check is
//    on the width the frame would carry (the link brings anything beyond the
//    controller's 500..2500 to that range, as it always has), so the default
//    profile refuses nothing.
//  - A width the console computes is motion around the centre: the channel's
//    trim and direction place it (1500 + trim + direction * (w - 1500)), and
//    a width past a limit is held at that limit.
//  - A width a pose slider or a taught step asks for is absolute too, but the
//    console chose it: held at the limit, never refused.
#include "profile/robot_profile.h"

#include <QString>

#include <optional>

namespace snake {

struct PlacedWidth {
    int width = servo::kCentreWidth;
    bool held = false;  // the limit stopped it
    bool operator==(const PlacedWidth&) const = default;
};

// Computed motion: trim and direction, then held at the limits.
PlacedWidth place_computed(const ChannelProfile& channel, int computed);
// A slider or taught width: held at the limits only.
PlacedWidth hold_within(const ChannelProfile& channel, int width);

// Why a typed or script width may not go to channel, or nothing when it may.
std::optional<QString> typed_width_refusal(const RobotProfile& profile, int channel, int width);
// The same for SG and SC, which set every servo: checked against every
// channel, joint or not (a gripper's limits hold as a joint's do).
std::optional<QString> typed_all_refusal(const RobotProfile& profile, int width);
// Why the cycle test may not run on this robot, or nothing when it may.
std::optional<QString> cycle_test_refusal(const RobotProfile& profile);

}  // namespace snake
