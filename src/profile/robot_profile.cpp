/*
 * Supplies the default channels, the lookup from joint to channel and the servo speed in pulse
 * width.
 */
#include "profile/robot_profile.h"

namespace snake {

std::array<ChannelProfile, servo::kChannels> RobotProfile::default_channels() {
    std::array<ChannelProfile, servo::kChannels> channels;
    for (int i = 0; i < servo::kChannels; ++i) {
        channels[static_cast<size_t>(i)].name = QStringLiteral("Ch%1").arg(i);
        if (i < kDefaultModules) channels[static_cast<size_t>(i)].joint = i;
    }
    return channels;
}

std::optional<int> RobotProfile::channel_of_joint(int joint) const {
    // A channel without a joint never compares equal to a number, so it is passed over.
    for (int c = 0; c < servo::kChannels; ++c)
        if (channel(c).joint == joint) return c;
    return std::nullopt;
}

double RobotProfile::width_per_ms() const {
    // The full range of widths is 180 degrees.
    constexpr double kWidthPerDegree = (servo::kMaxWidth - servo::kMinWidth) / (2 * servo::kMaxAngle);
    // The default 300 degrees a second gives 300 * 2000 / 180 / 1000, about 3.33 µs per ms.
    return servo_speed_deg_s * kWidthPerDegree / 1000.0;
}

}  // namespace snake
