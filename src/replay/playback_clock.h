#pragma once
// Where a replay stands by the wall clock: it plays at a speed (1 = as
// recorded) or holds still, and never runs past its end.
#include <algorithm>
#include <chrono>

namespace snake {

class PlaybackClock {
public:
    using Wall = std::chrono::steady_clock;

    // Paused at the start, at speed 1.
    explicit PlaybackClock(double end_s) : end_s_(end_s) {}

    double position_s(Wall::time_point now) const {
        if (!playing_) return held_s_;
        return std::min(end_s_, held_s_ + speed_ * std::chrono::duration<double>(now - since_).count());
    }
    bool at_end(Wall::time_point now) const { return position_s(now) >= end_s_; }
    bool playing() const { return playing_; }
    double speed() const { return speed_; }

    void play(Wall::time_point now) {
        if (playing_) return;
        since_ = now;
        playing_ = true;
    }
    void pause(Wall::time_point now) {
        held_s_ = position_s(now);
        playing_ = false;
    }
    // From here on; what has played stays played.
    void set_speed(double speed, Wall::time_point now) {
        held_s_ = position_s(now);
        since_ = now;
        speed_ = speed;
    }

private:
    double end_s_;
    double speed_ = 1;
    bool playing_ = false;
    double held_s_ = 0;  // where it stood when it last started, paused or changed speed
    Wall::time_point since_{};
};

}  // namespace snake
