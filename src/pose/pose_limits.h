#pragma once
// What a pose is made of: ten servo channels and their pulse widths.
#include "base/servo_facts.h"

namespace snake {

inline constexpr int kPoseChannels = servo::kChannels;
// The widths the link sends unchanged; it clamps anything else to them.
inline constexpr int kPoseMinWidth = servo::kMinWidth;
inline constexpr int kPoseCentreWidth = servo::kCentreWidth;
inline constexpr int kPoseMaxWidth = servo::kMaxWidth;

inline constexpr bool valid_pose_channel(int channel) { return servo::valid_channel(channel); }
inline constexpr bool valid_pose_width(int width) { return servo::valid_width(width); }

}  // namespace snake
