/*
 * Compares each pad reading with the remembered one and calls actions only for differences. Sticks
 * are reduced to whole steps before comparing; buttons count on the press, not while held.
 */
#include "gamepad/pad_interpreter.h"

#include <algorithm>
#include <cmath>

namespace snake {

double outside_dead_zone(double stick, double zone) {
    // NaN would pass through clamp, so it counts as a centred stick.
    if (std::isnan(stick)) return 0;
    const double s = std::clamp(stick, -1.0, 1.0);
    const double a = std::abs(s);
    if (a <= zone || zone >= 1) return 0;
    return std::copysign((a - zone) / (1 - zone), s);
}

namespace {

// A stick's position in steps of the resolution, so that jitter of a stick
// held still sends nothing.
double level(double stick) {
    // A stick at 0.575 gives (0.575 - 0.15) / 0.85 = 0.5, so step 50, which update() sends as half
    // speed.
    return std::round(outside_dead_zone(stick, PadInterpreter::kDeadZone) / PadInterpreter::kStickResolution);
}

bool pressed(bool now, bool before) { return now && !before; }

}  // namespace

void PadInterpreter::update(const PadState& s) {
    const double speed = level(s.speed_stick);
    // Steps are whole numbers, so exact comparison is reliable.
    if (speed != speed_level_) {
        speed_level_ = speed;
        if (actions_.set_speed) actions_.set_speed(speed * kStickResolution * kFullSpeed);
    }
    const double turn = level(s.turn_stick);
    if (turn != turn_level_) {
        turn_level_ = turn;
        if (actions_.set_turn) actions_.set_turn(turn * kStickResolution * kFullTurn);
    }
    if (pressed(s.amplitude_down, last_.amplitude_down) && actions_.change_amplitude)
        actions_.change_amplitude(-kAmplitudeStep);
    if (pressed(s.amplitude_up, last_.amplitude_up) && actions_.change_amplitude)
        actions_.change_amplitude(kAmplitudeStep);
    // Halt before start: both pressed together halts.
    if (pressed(s.halt, last_.halt) && actions_.halt)
        actions_.halt();
    else if (pressed(s.start, last_.start) && !s.halt && actions_.start)
        actions_.start();
    last_ = s;
}

// Calls no action itself; a button still held at the next reading counts as a new press.
void PadInterpreter::reset() {
    last_ = {};
    speed_level_ = 0;
    turn_level_ = 0;
}

}  // namespace snake
