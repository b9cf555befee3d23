#pragma once
// A robot whose channel 2 may only get 800..2200, sits straight at 1540 and
// is mounted mirrored; channel 3 may only get 1000..2000. The rest is the
// default.
#include "profile/robot_profile.h"

namespace snake::testing {

inline RobotProfile narrow_mirrored_profile() {
    RobotProfile p;
    p.name = QStringLiteral("narrow");
    p.servo_torque_nm = 0.75;
    ChannelProfile& two = p.channels[2];
    two.name = QStringLiteral("elbow");
    two.lowest = 800;
    two.highest = 2200;
    two.trim = 40;
    two.direction = -1;
    ChannelProfile& three = p.channels[3];
    three.lowest = 1000;
    three.highest = 2000;
    return p;
}

}  // namespace snake::testing
