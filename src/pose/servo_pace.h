#pragma once
// How far a servo may be told to move between two frames, so that nothing
// the console computes makes it jump: no further than it turns, at the robot
// profile's servo speed, in the time since it was last told.
#include <algorithm>
#include <chrono>
#include <cmath>

namespace snake {

// The shortest time between two frames of one moving servo: about a frame's
// time on a 9600 baud line, so a servo moves at the line's pace when there is
// no line clock to wait for.
inline constexpr std::chrono::milliseconds kPaceTick{10};
// A servo at rest may turn this long's worth at the first frame: it keeps
// turning until the next frame comes.
inline constexpr std::chrono::milliseconds kRestingAllowance{50};

// The width on the way from `from` to `to` that a servo reaches in elapsed
// (capped at kRestingAllowance) at width_per_ms; always at least 1 µs on.
inline int paced_width(int from, int to, double width_per_ms, std::chrono::nanoseconds elapsed) {
    const double ms = std::chrono::duration<double, std::milli>(
                          std::min<std::chrono::nanoseconds>(elapsed, kRestingAllowance))
                          .count();
    const int reach = std::max(1, static_cast<int>(std::floor(width_per_ms * std::max(0.0, ms))));
    return from + std::clamp(to - from, -reach, reach);
}

}  // namespace snake
