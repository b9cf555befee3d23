#pragma once
// The robot profile as the physics twin needs it: the links, the servo
// speed and how each channel reaches a joint. Apart from the rest of the
// simulator, which does without Qt: only programs that read profiles link it.
#include "profile/robot_profile.h"
#include "sim/snake_twin.h"

namespace snake::sim {

// Channel by channel: its joint (none: -1), direction and trim.
Wiring twin_wiring(const RobotProfile& profile);

// base with the profile's link length, link mass, servo speed, torque, module
// cross-section, wiring and each joint's axis (the axis of the channel wired
// to it); its floor and module count stay.
TwinParameters twin_parameters(const RobotProfile& profile, TwinParameters base = {});

}  // namespace snake::sim
