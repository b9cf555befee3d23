#pragma once
// What a gamepad's sticks and buttons mean for the drive. The left stick's
// forward/back sets the speed, the right stick's left/right the turn, the
// shoulders step the amplitude, A starts and B halts. A stick acts when it
// moves, so a resting pad leaves keys and sliders alone; a stick let go
// into its dead zone sets its value back to 0, so the snake stops when the
// operator lets go of the speed stick (a dead man's switch). Pure: the pad's
// state comes in, the operator's wishes go out.
#include <functional>

namespace snake {

// One reading of a pad, sticks from -1 to 1.
struct PadState {
    double speed_stick = 0;  // forward is positive
    double turn_stick = 0;   // right is positive
    bool start = false;
    bool halt = false;
    bool amplitude_down = false;
    bool amplitude_up = false;
};

struct PadActions {
    std::function<void(double cps)> set_speed;
    std::function<void(double deg)> set_turn;
    std::function<void(double step_deg)> change_amplitude;
    std::function<void()> start;
    std::function<void()> halt;
};

// The stick's value outside a dead zone around its centre, scaled so that
// the edge of the zone is 0 and full deflection is +-1.
double outside_dead_zone(double stick, double zone);

class PadInterpreter {
public:
    static constexpr double kDeadZone = 0.15;
    static constexpr double kFullSpeed = 1.0;         // cycles per second at full deflection
    static constexpr double kFullTurn = 30;           // degrees at full deflection
    static constexpr double kAmplitudeStep = 5;       // degrees per shoulder press
    static constexpr double kStickResolution = 0.01;  // smaller stick moves do nothing

    explicit PadInterpreter(PadActions actions) : actions_(std::move(actions)) {}

    // A new reading: calls the actions for what changed since the last one.
    void update(const PadState& state);
    // The pad is gone or a new one came: the next reading starts from rest.
    void reset();

private:
    PadActions actions_;
    PadState last_;
    double speed_level_ = 0;  // stick positions after the dead zone, in steps
    double turn_level_ = 0;
};

}  // namespace snake
