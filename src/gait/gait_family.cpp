#include "gait/gait_family.h"

#include "gait/undulation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace snake {

std::string_view family_name(GaitFamily family) {
    switch (family) {
    case GaitFamily::Undulation: return "undulation";
    case GaitFamily::Sidewinding: return "sidewinding";
    case GaitFamily::Rolling: return "rolling";
    }
    return "undulation";
}

std::optional<GaitFamily> family_from_name(std::string_view name) {
    for (GaitFamily family : kGaitFamilies)
        if (family_name(family) == name) return family;
    return std::nullopt;
}

double family_angle(const FamilyWave& w, JointAxis axis, int joint, int joints, double phase_rad) {
    constexpr double kDeg = std::numbers::pi / 180.0;
    const double wave_phase = phase_rad - joint * w.lag_deg * kDeg;
    const bool yaw = axis == JointAxis::Yaw;
    switch (w.family) {
    case GaitFamily::Undulation:
        return yaw ? undulation_angle({w.amplitude_deg, w.lag_deg, w.turn_deg}, joint, phase_rad) : 0.0;
    case GaitFamily::Sidewinding: {
        if (!yaw) return w.pitch_amplitude_deg * std::sin(wave_phase + std::numbers::pi / 2);
        // A sidewinder steps as far as its sideways wave swings: a wider
        // swing toward the head than toward the tail carries the head end
        // further each cycle, and the body turns.
        const double along = joints > 1 ? 2.0 * joint / (joints - 1) - 1.0 : 0.0;
        const double gain = std::clamp(w.turn_deg / kSidewindingFullTurnDeg, -1.0, 1.0);
        return w.amplitude_deg * (1 - kSidewindingSwingShare * gain * along) * std::sin(wave_phase);
    }
    case GaitFamily::Rolling:
        return yaw ? w.amplitude_deg * std::sin(phase_rad) + w.turn_deg
                   : w.amplitude_deg * std::cos(phase_rad);
    }
    return 0.0;
}

}  // namespace snake
