#pragma once
// Plays a pose sequence: each step's SW frames go out together, as one tick,
// then the step's duration passes before the next step. A step that falls
// due while the line still carries earlier frames waits for the line instead
// of being skipped (a pose left out would change the motion), and the steps
// after it count from when it really went out. A step further from the
// commanded pose than the servos turn before the next frame is approached
// through intermediate widths at the line's pace, no faster than the robot
// profile's servo speed; its duration counts from when it was reached. So a
// play starts from wherever the servos were last told to be.
#include "console/console.h"
#include "pose/pose_sender.h"
#include "pose/pose_sequence.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace snake {

class PosePlayer {
public:
    using Clock = CSnake::Clock;

    // sender, when given, learns of every width the player sends, so that
    // the sliders' sender does not take a servo for elsewhere.
    PosePlayer(Console& console, const PoseSequence& sequence, PoseSender* sender = nullptr);
    PosePlayer(const PosePlayer&) = delete;
    PosePlayer& operator=(const PosePlayer&) = delete;

    // Plays from the first step: once, or round and round until stopped.
    void play(bool loop);
    // Sends the step after the one sent last (the first after the last) at
    // once, like a button; a play in progress stops first.
    void step();
    // Stops playing and discards what has not gone out; sends nothing.
    void stop();

    bool playing() const { return playing_; }
    bool looping() const { return playing_ && loop_; }
    // The step sent last, or -1 before any since the sequence was given.
    int current() const { return current_; }
    // Widths the robot profile held at a limit since the player was made.
    std::uint64_t held_widths() const { return held_widths_; }
    // On the way to a step, through intermediate widths.
    bool approaching() const { return approaching_ >= 0; }

    // What the timer does when a step falls due; tests call it instead of
    // waiting.
    void advance();

    // A step's frames went out.
    std::function<void(int index)> on_step;
    // Playing ended: the last step of a single play is over, a command
    // failed, or stop().
    std::function<void()> on_stopped;

private:
    void finish();
    // One tick towards step index: true once its widths went out whole.
    bool approach(int index, bool* failed);
    void reached(int index);
    void approach_later();

    Console& console_;
    const PoseSequence& sequence_;
    PoseSender* sender_;
    std::unique_ptr<Alarm> timer_;  // the next step's moment, or the line's, on the console's clock
    bool playing_ = false;
    bool loop_ = false;
    int current_ = -1;
    int next_ = 0;
    Clock::time_point due_{};
    int approaching_ = -1;  // the step on the way to, or -1
    bool single_ = false;   // the step button: one step, then stop
    std::optional<Clock::time_point> approach_sent_at_;
    std::uint64_t held_widths_ = 0;
};

}  // namespace snake
