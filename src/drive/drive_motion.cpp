#include "drive/drive_motion.h"

#include <algorithm>
#include <cmath>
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

    amplitude_ = slew_toward(amplitude_, targets_.amplitude_deg, limits_.amplitude_deg_per_s, dt);
    lag_ = slew_toward(lag_, targets_.lag_deg, limits_.lag_deg_per_s, dt);
    turn_ = slew_toward(turn_, targets_.turn_deg, limits_.turn_deg_per_s, dt);
    if (ramp_ < 1) ramp_ = std::min(1.0, ramp_ + dt / limits_.ramp_s);
}

}  // namespace snake
