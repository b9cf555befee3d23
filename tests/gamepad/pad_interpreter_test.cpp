/*
 * Feeds made-up pad readings to the interpreter and compares the calls it makes, in order, with no
 * SDL or hardware involved. The dead zone scaling is checked first by itself, then the interpreter
 * that turns successive readings into speed, turn, amplitude, start and halt calls. The
 * interpreter remembers earlier readings, so the result depends on their sequence, and reset()
 * clears that memory.
 */
#include "gamepad/pad_interpreter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace snake::testing {
namespace {

TEST(DeadZone, CentreIsNothingAndTheRestIsScaledToFull) {
    struct Case {
        double stick, zone, value;
    };
    // Outside the zone the value is (stick - zone) / (1 - zone), with the stick's sign kept:
    // (0.575 - 0.15) / 0.85 = 0.5. The edge itself still gives 0, 1.2 is held at 1, and NaN counts
    // as centre.
    const Case cases[] = {
        {0, 0.15, 0},       {0.15, 0.15, 0},      {-0.1, 0.15, 0}, {1, 0.15, 1},   {-1, 0.15, -1},
        {0.575, 0.15, 0.5}, {-0.575, 0.15, -0.5}, {1.2, 0.15, 1},  {NAN, 0.15, 0}, {0.5, 0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stick);
        EXPECT_NEAR(outside_dead_zone(c.stick, c.zone), c.value, 1e-12);
    }
}

// The pad's actions as text, one entry per call.
struct ActionLog {
    std::vector<std::string> calls;
    PadActions actions() {
        // Rounds to three decimals so that floating-point noise from the scaling cannot change the
        // expected text.
        const auto number = [](double v) {
            char text[32];
            std::snprintf(text, sizeof text, "%g", std::round(v * 1000) / 1000);
            return std::string(text);
        };
        // The callbacks keep a pointer to this log, so it must stay in place and outlive the
        // interpreter using it.
        return {
            [this, number](double v) { calls.push_back("speed " + number(v)); },
            [this, number](double v) { calls.push_back("turn " + number(v)); },
            [this, number](double v) { calls.push_back("amplitude " + number(v)); },
            [this] { calls.push_back("start"); },
            [this] { calls.push_back("halt"); },
        };
    }
};

TEST(PadInterpreter, SticksAndButtonsBecomeTheOperatorsWishes) {
    PadState rest;
    PadState forward;
    forward.speed_stick = 1;
    PadState forward_jitter;
    // Scales to about 0.9976, close enough to 1 that the interpreter is expected not to report a
    // new speed.
    forward_jitter.speed_stick = 0.998;
    PadState half_back;
    half_back.speed_stick = -0.575;
    PadState let_go;
    let_go.speed_stick = 0.08;  // a released stick rarely rests at exactly 0
    PadState right;
    right.turn_stick = 1;
    PadState left_half;
    left_half.turn_stick = -0.575;
    PadState a, b, ab, up, down;
    a.start = true;
    b.halt = true;
    ab.start = ab.halt = true;
    up.amplitude_up = true;
    down.amplitude_down = true;

    struct Case {
        const char* name;
        std::vector<PadState> readings;
        std::vector<std::string> calls;
    };
    // Sticks report changes and buttons report presses. A resting pad makes no call, so connecting
    // one does not stop a snake already moving. In the turn case 1 gives 30 and -0.575 scales to
    // -0.5, giving -15. Halt wins over start when both are down, and a halt held through a second
    // reading is not repeated.
    const Case cases[] = {
        {"a resting pad leaves everything alone", {rest, rest, rest}, {}},
        {"full forward is full speed", {forward}, {"speed 1"}},
        {"a stick held still says it once", {forward, forward, forward_jitter, forward}, {"speed 1"}},
        {"half back backs up at half speed", {half_back}, {"speed -0.5"}},
        {"letting go stops the snake", {forward, let_go}, {"speed 1", "speed 0"}},
        {"a wobble inside the dead zone does nothing", {let_go, rest, let_go}, {}},
        {"right stick turns", {right, left_half, rest}, {"turn 30", "turn -15", "turn 0"}},
        {"A starts once per press", {a, a, rest, a}, {"start", "start"}},
        {"B halts", {b}, {"halt"}},
        {"A and B together halt", {ab}, {"halt"}},
        {"B held, then A: still no start", {b, ab}, {"halt"}},
        {"shoulders step the amplitude per press",
         {up, up, rest, up, down},
         {"amplitude 5", "amplitude 5", "amplitude -5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both are made afresh for each case, so no remembered stick or button carries over. The
        // log comes first because the interpreter calls into it.
        ActionLog log;
        PadInterpreter pad(log.actions());
        for (const PadState& s : c.readings) pad.update(s);
        EXPECT_EQ(log.calls, c.calls);
    }
}

TEST(PadInterpreter, ANewPadStartsFromRest) {
    ActionLog log;
    PadInterpreter pad(log.actions());
    PadState forward;
    forward.speed_stick = 1;
    forward.start = true;
    pad.update(forward);
    // Without the reset the second, identical reading would be silent, since a held stick and a
    // held button are reported once.
    pad.reset();
    pad.update(forward);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"speed 1", "start", "speed 1", "start"}));
}

}  // namespace
}  // namespace snake::testing
