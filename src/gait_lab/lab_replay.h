#pragma once
// A recording of the line played back through the physics twin: the frames
// the console sent, at their recorded times, over a modelled line, into the
// same robot model and live twin the simulated controller uses.
#include "replay/recording_file.h"
#include "sim/live_twin.h"
#include "sim/snake_twin.h"

#include <functional>
#include <string>
#include <vector>

namespace snake::lab {

struct ReplayPoint {
    double t_s = 0;
    sim::FloorPoint centre;
};

struct ReplayResult {
    int frames = 0;
    double duration_s = 0;          // from the first frame's arrival to the last one's
    double net_mm = 0;              // how far the body's centre ended from where it began
    double path_mm = 0;             // the length of the path it took
    double heading_change_deg = 0;  // how far the body turned, clockwise positive, whole turns included
    double mean_speed_mm_s = 0;     // net over duration
    double servos_on_s = 0;         // time between SO and SF (or the end)
    std::vector<ReplayPoint> path;  // the centre every kPathEvery_s, and at the end
};
inline constexpr double kPathEvery_s = 0.1;

// Told as recorded time passes: seconds played and all there are.
using ReplayProgress = std::function<void(double done_s, double all_s)>;

// Plays the frames over the modelled line into the controller's robot model
// and a twin of `robot`. False with *error when the twin cannot be built or
// its state stops being a number.
bool replay_recording(const Replay& replay, const sim::TwinParameters& robot, ReplayResult* result,
                      std::string* error, const ReplayProgress& progress = {});

// "replayed N frames over D s: distance X mm, heading change H degrees,
// mean speed S mm/s, servos on T s"
std::string replay_line(const ReplayResult& result);

}  // namespace snake::lab
