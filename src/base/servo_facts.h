#pragma once
// What every servo on the controller shares: the pulse widths it takes, its
// centre, and the joint angle a width means. The link, the gaits, the pose
// window and the Robot view use these; the simulated board keeps its own copy
// as the far end's model.
#include <algorithm>

namespace snake::servo {

inline constexpr int kChannels = 10;
inline constexpr int kMinWidth = 500;
inline constexpr int kCentreWidth = 1500;
inline constexpr int kMaxWidth = 2500;
// 90 degrees either side of the centre over the full range.
inline constexpr double kMaxAngle = 90.0;

inline constexpr bool valid_channel(int channel) { return channel >= 0 && channel < kChannels; }
inline constexpr bool valid_width(int width) { return width >= kMinWidth && width <= kMaxWidth; }
inline constexpr int clamp_width(int width) { return std::clamp(width, kMinWidth, kMaxWidth); }

// 500 -> -90, 1500 -> 0, 2500 -> +90, linear; widths outside count as the
// nearest end.
inline constexpr double angle_for_width(int width) {
    return (clamp_width(width) - kCentreWidth) * kMaxAngle / (kMaxWidth - kCentreWidth);
}

// The width for an angle, unclamped, as a floating-point value (callers
// truncate toward zero, as the gaits always have).
inline constexpr double width_for_angle(double degrees) {
    return (degrees + kMaxAngle) * 200 * (1.0 / 18) + kMinWidth;
}

}  // namespace snake::servo
