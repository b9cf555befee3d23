#pragma once
// The serpenoid undulation of snake-robot practice: every joint follows the
// same sine, each module a fixed lag behind the one before it, plus a common
// offset that bends the whole body and so steers it. Pure functions; the live
// drive and the gait lab both compute their poses here.

namespace snake {

struct Undulation {
    double amplitude_deg = 0;  // A: swing of each joint either side of the offset
    double lag_deg = 0;        // beta: how far module i trails module i - 1
    double turn_deg = 0;       // gamma: offset added to every joint
};

// angle_i(phi) = A * sin(phi - i * beta) + gamma, in degrees; joint 0 is the
// head, phase in radians.
double undulation_angle(const Undulation& u, int joint, double phase_rad);

// The width for a joint angle on a robot without a profile: 0 degrees is
// 1500 us, +90 is 2500 and -90 is 500, rounded to the nearest microsecond and
// held inside 500..2500; no number at all gives the centre.
int plain_width_for_angle(double angle_deg);

}  // namespace snake
