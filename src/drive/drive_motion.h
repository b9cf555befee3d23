#pragma once
// What the operator asks of a live drive and what the body has reached. The
// operator's wishes (targets) reach the undulation only through slew limits,
// so that no stick or key makes a joint jump; the phase advances with the
// real time between ticks, so a late or skipped tick neither slows the gait
// nor makes it jump. Pure: time comes in as seconds.
#include "gait/undulation.h"

namespace snake {

// The ranges the drive accepts; wishes outside are held at the nearest end.
struct DriveRanges {
    static constexpr double kMinAmplitude = 0, kMaxAmplitude = 90;  // degrees
    static constexpr double kMinLag = 0, kMaxLag = 180;             // degrees
    static constexpr double kMinSpeed = -1.5, kMaxSpeed = 1.5;      // cycles per second
    static constexpr double kMinTurn = -60, kMaxTurn = 60;          // degrees
};

struct DriveTargets {
    double amplitude_deg = 30;
    double lag_deg = 40;
    double speed_cps = 0;  // negative: the wave runs tail to head, the snake backs up
    double turn_deg = 0;
};

// How fast each value may follow its target, and the start's amplitude ramp.
struct SlewLimits {
    double amplitude_deg_per_s = 30;
    double lag_deg_per_s = 30;
    double turn_deg_per_s = 30;
    double speed_cps_per_s = 1;
    double ramp_s = 1;  // a start brings the amplitude in from 0 over this time
};

// Moves current toward target by at most max_rate * dt.
double slew_toward(double current, double target, double max_rate, double dt);

class DriveMotion {
public:
    explicit DriveMotion(SlewLimits limits = {}) : limits_(limits) {}

    // Held inside DriveRanges.
    void set_targets(const DriveTargets& targets);
    const DriveTargets& targets() const { return targets_; }
    const SlewLimits& limits() const { return limits_; }

    // A start: a straight body at rest. Speed and turn begin at 0, the
    // amplitude ramps in from 0, the lag is taken as wished.
    void restart();
    // Time passes: dt seconds (negative counts as none).
    void advance(double dt);

    double phase() const { return phase_; }  // radians, unbounded
    double speed() const { return speed_; }
    double turn() const { return turn_; }
    double lag() const { return lag_; }
    // The amplitude reached, the start's ramp included.
    double amplitude() const { return amplitude_ * ramp_; }
    bool ramping() const { return ramp_ < 1; }
    Undulation undulation() const { return {amplitude(), lag_, turn_}; }
    double angle(int joint) const { return undulation_angle(undulation(), joint, phase_); }

private:
    SlewLimits limits_;
    DriveTargets targets_;
    double phase_ = 0;
    double speed_ = 0;
    double turn_ = 0;
    double lag_ = 40;
    double amplitude_ = 0;  // slewed toward the target, before the ramp
    double ramp_ = 1;
};

}  // namespace snake
