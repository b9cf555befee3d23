/*
 * Runs a Gamepad against a controller simulated inside SDL and records what it passes on. A test
 * moves the virtual pad, then lets the event loop run until the Gamepad's polling has turned the
 * new state into calls on the recorded actions. Pads are attached before and after the Gamepad is
 * created, pulled out and put back, and one test has no SDL library to load.
 */
#include "gamepad/gamepad.h"

#include "support/event_loop.h"
#include "virtual_pad.h"

#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace snake::testing {
namespace {

class GamepadTest : public ::testing::Test {
protected:
    // The entries are matched by position: speed, turn, amplitude step, start, halt. They write
    // into the fixture, which outlives the Gamepad local to a test body.
    PadActions actions() {
        return {
            [this](double v) { speeds.push_back(v); },
            [this](double v) { turns.push_back(v); },
            [this](double v) { amplitude_steps.push_back(v); },
            [this] { ++starts; },
            [this] { ++halts; },
        };
    }
    // Runs the event loop in 5 ms slices so polling can happen, and returns as soon as the
    // condition holds. The condition is asked once more after the deadline, so a change made in
    // the last slice still counts.
    static bool wait_for(const std::function<bool()>& done, int timeout_ms = 2000) {
        QDeadlineTimer deadline(timeout_ms);
        while (!done() && !deadline.hasExpired()) run_for(5);
        return done();
    }

    std::vector<double> speeds, turns, amplitude_steps;
    int starts = 0, halts = 0;
};

TEST_F(GamepadTest, APadPresentAtStartIsReadAndLettingGoStops) {
    // The pad exists before the Gamepad, so it has to be found at start and not through a later
    // plug-in.
    VirtualPad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    Gamepad gamepad(actions());
    ASSERT_TRUE(gamepad.available()) << gamepad.error().toStdString();
    EXPECT_TRUE(gamepad.connected());
    EXPECT_FALSE(gamepad.name().isEmpty());

    pad.set_axis(SDL_CONTROLLER_AXIS_LEFTY, -1);  // pushed forward
    pad.set_axis(SDL_CONTROLLER_AXIS_RIGHTX, 1);
    // Waiting for both lists matters because back() on an empty vector is undefined.
    ASSERT_TRUE(wait_for([&] { return !speeds.empty() && !turns.empty(); }));
    EXPECT_DOUBLE_EQ(speeds.back(), PadInterpreter::kFullSpeed);
    EXPECT_DOUBLE_EQ(turns.back(), PadInterpreter::kFullTurn);

    // 0.05 lies within the dead zone, so the speed must become exactly 0 and not a slow crawl.
    pad.set_axis(SDL_CONTROLLER_AXIS_LEFTY, 0.05);  // let go, resting a little off centre
    ASSERT_TRUE(wait_for([&] { return speeds.back() == 0; }));

    pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
    pad.set_button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    ASSERT_TRUE(wait_for([&] { return starts == 1 && amplitude_steps.size() == 1; }));
    pad.set_button(SDL_CONTROLLER_BUTTON_A, false);
    pad.set_button(SDL_CONTROLLER_BUTTON_B, true);
    ASSERT_TRUE(wait_for([&] { return halts == 1; }));
    // Holding A over several polls and then releasing it has not added a second start.
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(amplitude_steps, std::vector<double>{PadInterpreter::kAmplitudeStep});
}

TEST_F(GamepadTest, WithoutTheSdlLibraryThereIsNoPadAndTheReasonIsGiven) {
    Gamepad gamepad(actions(), QStringLiteral("libSDL2-not-here.so.0"));
    EXPECT_FALSE(gamepad.available());
    EXPECT_FALSE(gamepad.connected());
    EXPECT_TRUE(gamepad.name().isEmpty());
    EXPECT_TRUE(gamepad.error().startsWith(QStringLiteral("SDL2 could not be loaded")))
        << gamepad.error().toStdString();
    // Polling without the library must do nothing, whether called directly here or left to run for
    // three poll periods.
    gamepad.poll();
    run_for(3 * Gamepad::kPollMs);
    EXPECT_TRUE(speeds.empty() && turns.empty() && amplitude_steps.empty());
    EXPECT_EQ(starts + halts, 0);
}

TEST_F(GamepadTest, APadPluggedInLaterIsTakenAndItsGoingIsToldOnce) {
    Gamepad gamepad(actions());
    ASSERT_TRUE(gamepad.available()) << gamepad.error().toStdString();
    std::vector<bool> told;
    gamepad.set_connection_listener([&](bool connected) { told.push_back(connected); });
    // Time for several looks with no pad attached; a false report now would show up in the list
    // compared later.
    run_for(60);
    EXPECT_FALSE(gamepad.connected());

    VirtualPad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    ASSERT_TRUE(wait_for([&] { return gamepad.connected(); }));
    // Input must arrive too: being connected does not prove that the sticks are read.
    pad.set_axis(SDL_CONTROLLER_AXIS_LEFTY, -1);
    ASSERT_TRUE(wait_for([&] { return !speeds.empty(); }));

    pad.pull_out();
    ASSERT_TRUE(wait_for([&] { return !gamepad.connected(); }));
    // The extra time would let a repeated notice of the loss appear before the list is compared.
    run_for(100);
    EXPECT_EQ(told, (std::vector<bool>{true, false}));

    pad.plug_in();  // and back: taken again, from rest
    ASSERT_TRUE(wait_for([&] { return gamepad.connected(); }));
    EXPECT_EQ(told, (std::vector<bool>{true, false, true}));
}

}  // namespace
}  // namespace snake::testing
