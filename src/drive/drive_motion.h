#pragma once
// What the operator asks of a live drive and what the body has reached. The
// operator's wishes (targets) reach the wave only through slew limits, so
// that no stick or key makes a joint jump; the phase advances with the real
// time between ticks, so a late or skipped tick neither slows the gait nor
// makes it jump. A change of family passes through a straight body: the
// amplitudes and the turn slew to 0 under the old family, the family
// changes, and they slew to the wishes under the new one, the phase running
// on throughout. Pure: time comes in as seconds.
#include "base/joint_axis.h"
#include "gait/gait_family.h"

namespace snake {

// The ranges the drive accepts; wishes outside are held at the nearest end.
struct DriveRanges {
    static constexpr double kMinAmplitude = 0, kMaxAmplitude = 90;            // degrees
    static constexpr double kMinPitchAmplitude = 0, kMaxPitchAmplitude = 90;  // degrees
    static constexpr double kMinLag = 0, kMaxLag = 180;                       // degrees
    static constexpr double kMinSpeed = -1.5, kMaxSpeed = 1.5;                // cycles per second
    static constexpr double kMinTurn = -60, kMaxTurn = 60;                    // degrees
};

struct DriveTargets {
    double amplitude_deg = 30;
    double lag_deg = 40;
    double speed_cps = 0;  // negative: the wave runs tail to head, the snake backs up
    double turn_deg = 0;
    GaitFamily family = GaitFamily::Undulation;
    // The lifting wave, where the family has one: low, so that a sidewinder
    // at the default amplitude and lag sets its contacts down and goes
    // nearly straight (at 20 degrees it slips three times as much and turns
    // ten degrees a cycle).
    double pitch_amplitude_deg = 10;
};

// How fast each value may follow its target, and the start's amplitude ramp.
struct SlewLimits {
    double amplitude_deg_per_s = 30;  // the pitch amplitude's too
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
    // amplitudes ramp in from 0, the lag and the family are taken as wished.
    void restart();
    // Time passes: dt seconds (negative counts as none).
    void advance(double dt);

    double phase() const { return phase_; }  // radians, unbounded
    double speed() const { return speed_; }
    double turn() const { return turn_; }
    double lag() const { return lag_; }
    // The amplitudes reached, the start's ramp included.
    double amplitude() const { return amplitude_ * ramp_; }
    double pitch_amplitude() const { return pitch_amplitude_ * ramp_; }
    bool ramping() const { return ramp_ < 1; }
    // The family the body moves in now: the wished one once a change has
    // passed through the straight body.
    GaitFamily family() const { return family_; }
    bool changing_family() const { return family_ != targets_.family; }
    FamilyWave wave() const { return {family_, amplitude(), pitch_amplitude(), lag_, turn_}; }
    // The angle of joint (0 = head) of a body of joints joints about axis, degrees.
    double angle(JointAxis axis, int joint, int joints) const {
        return family_angle(wave(), axis, joint, joints, phase_);
    }

private:
    // The amplitudes, lag and turn toward the wishes for dt seconds.
    void slew_shape(double dt);

    SlewLimits limits_;
    DriveTargets targets_;
    double phase_ = 0;
    double speed_ = 0;
    double turn_ = 0;
    double lag_ = 40;
    double amplitude_ = 0;  // slewed toward the target, before the ramp
    double pitch_amplitude_ = 0;
    GaitFamily family_ = GaitFamily::Undulation;
    double ramp_ = 1;
};

}  // namespace snake
