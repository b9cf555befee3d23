#include "drive/drive_motion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace snake {

double slew_toward(double current, double target, double max_rate, double dt) {
    const double step = std::max(0.0, max_rate * dt);
    return target > current ? std::min(target, current + step) : std::max(target, current - step);
}

void DriveMotion::set_targets(const DriveTargets& t) {
    using R = DriveRanges;
    const auto held = [](double v, double lo, double hi) {
        return std::isnan(v) ? lo : std::clamp(v, lo, hi);
    };
    targets_.amplitude_deg = held(t.amplitude_deg, R::kMinAmplitude, R::kMaxAmplitude);
    targets_.lag_deg = held(t.lag_deg, R::kMinLag, R::kMaxLag);
    targets_.pitch_amplitude_deg = held(t.pitch_amplitude_deg, R::kMinPitchAmplitude, R::kMaxPitchAmplitude);
    targets_.family = t.family;
    // No wish for speed or turn means standing still and going straight.
    targets_.speed_cps = std::isnan(t.speed_cps) ? 0 : std::clamp(t.speed_cps, R::kMinSpeed, R::kMaxSpeed);
    targets_.turn_deg = std::isnan(t.turn_deg) ? 0 : std::clamp(t.turn_deg, R::kMinTurn, R::kMaxTurn);
}

void DriveMotion::restart() {
    phase_ = 0;
    speed_ = 0;
    turn_ = 0;
    lag_ = targets_.lag_deg;
    amplitude_ = targets_.amplitude_deg;
    pitch_amplitude_ = targets_.pitch_amplitude_deg;
    // From a straight body any family begins without a jump.
    family_ = targets_.family;
    ramp_ = limits_.ramp_s > 0 ? 0 : 1;
}

void DriveMotion::advance(double dt) {
    if (!(dt > 0)) return;
    // The phase is the integral of the speed, which moves linearly toward
    // its target until it gets there: integrated exactly, the phase does not
    // depend on how the time was cut into ticks.
    const double rate = limits_.speed_cps_per_s;
    const double gap = targets_.speed_cps - speed_;
    const double reach_time = rate > 0 ? std::abs(gap) / rate : (gap == 0 ? 0 : dt);
    double cycles;
    double new_speed;
    if (dt >= reach_time && rate > 0) {
        new_speed = targets_.speed_cps;
        cycles = (speed_ + new_speed) / 2 * reach_time + new_speed * (dt - reach_time);
    } else {
        new_speed = slew_toward(speed_, targets_.speed_cps, rate, dt);
        cycles = (speed_ + new_speed) / 2 * dt;
    }
    speed_ = new_speed;
    phase_ += 2 * std::numbers::pi * cycles;

    double shape_dt = dt;
    if (family_ != targets_.family) {
        // The families bend the body differently for the same values: the
        // new one takes over only from a straight body, reached within the
        // slew limits; what is left of the step goes toward the wishes.
        const auto time_to_rest = [](double value, double rate) {
            if (value == 0) return 0.0;
            return rate > 0 ? std::abs(value) / rate : std::numeric_limits<double>::infinity();
        };
        const double rest_s = std::max({time_to_rest(amplitude_ * ramp_, limits_.amplitude_deg_per_s),
                                        time_to_rest(pitch_amplitude_ * ramp_, limits_.amplitude_deg_per_s),
                                        time_to_rest(turn_, limits_.turn_deg_per_s)});
        const double to_rest = std::min(dt, rest_s);
        amplitude_ = slew_toward(amplitude_ * ramp_, 0, limits_.amplitude_deg_per_s, to_rest);
        pitch_amplitude_ = slew_toward(pitch_amplitude_ * ramp_, 0, limits_.amplitude_deg_per_s, to_rest);
        turn_ = slew_toward(turn_, 0, limits_.turn_deg_per_s, to_rest);
        lag_ = slew_toward(lag_, targets_.lag_deg, limits_.lag_deg_per_s, to_rest);
        // The ramp is the amplitudes' way in from rest: the slew takes over.
        ramp_ = 1;
        shape_dt = dt - to_rest;
        if (!(dt >= rest_s)) return;
        amplitude_ = pitch_amplitude_ = turn_ = 0;
        family_ = targets_.family;
    }
    slew_shape(shape_dt);
}

void DriveMotion::slew_shape(double dt) {
    amplitude_ = slew_toward(amplitude_, targets_.amplitude_deg, limits_.amplitude_deg_per_s, dt);
    pitch_amplitude_ =
        slew_toward(pitch_amplitude_, targets_.pitch_amplitude_deg, limits_.amplitude_deg_per_s, dt);
    lag_ = slew_toward(lag_, targets_.lag_deg, limits_.lag_deg_per_s, dt);
    turn_ = slew_toward(turn_, targets_.turn_deg, limits_.turn_deg_per_s, dt);
    if (ramp_ < 1) ramp_ = std::min(1.0, ramp_ + dt / limits_.ramp_s);
}

}  // namespace snake
