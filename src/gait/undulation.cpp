#include "gait/undulation.h"

#include "base/servo_facts.h"

#include <cmath>
#include <numbers>

namespace snake {

double undulation_angle(const Undulation& u, int joint, double phase_rad) {
    const double lag_rad = u.lag_deg * std::numbers::pi / 180.0;
    return u.amplitude_deg * std::sin(phase_rad - joint * lag_rad) + u.turn_deg;
}

int plain_width_for_angle(double angle_deg) {
    // Rounding (not truncation) keeps a swing symmetric about the centre.
    const double width = servo::width_for_angle(angle_deg);
    if (std::isnan(width)) return servo::kCentreWidth;  // no angle: no bend
    if (width <= servo::kMinWidth) return servo::kMinWidth;
    if (width >= servo::kMaxWidth) return servo::kMaxWidth;
    return static_cast<int>(std::lround(width));
}

}  // namespace snake
