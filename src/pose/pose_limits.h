#pragma once
// What a pose is made of: ten servo channels and their pulse widths.
namespace snake {

inline constexpr int kPoseChannels = 10;
// The widths the link sends unchanged; it clamps anything else to them.
inline constexpr int kPoseMinWidth = 500;
inline constexpr int kPoseCentreWidth = 1500;
inline constexpr int kPoseMaxWidth = 2500;

inline constexpr bool valid_pose_channel(int channel) { return channel >= 0 && channel < kPoseChannels; }
inline constexpr bool valid_pose_width(int width) { return width >= kPoseMinWidth && width <= kPoseMaxWidth; }

}  // namespace snake
