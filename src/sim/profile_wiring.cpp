/*
 * Translates a robot profile into the twin's parameters: the wiring is listed by channel, while
 * the axes are turned round to be listed by joint.
 */
#include "sim/profile_wiring.h"

namespace snake::sim {

// One counter indexes both the profile's channels and the wiring below, so the two counts must
// agree.
static_assert(servo::kChannels == kChannelCount, "the profile and the board count the same channels");
static_assert(RobotProfile::kDefaultModules == kDefaultModules,
              "the console and the lab share one default robot");

Wiring twin_wiring(const RobotProfile& profile) {
    Wiring wiring{};
    for (int c = 0; c < kChannelCount; ++c) {
        const ChannelProfile& channel = profile.channel(c);
        wiring[static_cast<std::size_t>(c)] = {channel.joint.value_or(-1), channel.direction, channel.trim};
    }
    return wiring;
}

TwinParameters twin_parameters(const RobotProfile& profile, TwinParameters base) {
    base.link_length_mm = profile.link_length_mm;
    base.link_mass_g = profile.link_mass_g;
    base.servo_speed_deg_s = profile.servo_speed_deg_s;
    base.servo_torque_nm = profile.servo_torque_nm;
    base.module_width_mm = profile.module_width_mm;
    base.module_height_mm = profile.module_height_mm;
    base.wiring = twin_wiring(profile);
    // Each joint turns about the axis of the channel wired to it; a joint no
    // channel drives stays yaw.
    base.axes.clear();
    for (int c = 0; c < kChannelCount; ++c) {
        const ChannelProfile& channel = profile.channel(c);
        // A negative joint would become a huge index in the cast below.
        if (!channel.joint || *channel.joint < 0) continue;
        const auto joint = static_cast<std::size_t>(*channel.joint);
        // Grows only as far as needed: channels wired to joints 0 and 3 give four axes, with 1 and
        // 2 left at yaw.
        if (base.axes.size() <= joint) base.axes.resize(joint + 1, JointAxis::Yaw);
        // If two channels name the same joint, the higher channel's axis stays.
        base.axes[joint] = channel.axis;
    }
    return base;
}

}  // namespace snake::sim
