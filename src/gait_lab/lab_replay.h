#pragma once
// A recording of the line played back through the physics twin: the frames
// the console sent, at their recorded times, over a modelled line, into the
// same robot model and live twin the simulated controller uses.
#include "sim/live_twin.h"
#include "sim/snake_twin.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace snake::lab {

// A recording larger than this is not read.
inline constexpr std::int64_t kMaxRecordingBytes = std::int64_t{256} << 20;
// Nor replayed beyond this much recorded time (about two minutes of the lab's).
inline constexpr double kMaxReplay_s = 4 * 3600;

struct ReplayFrame {
    double sent_s = 0;  // from the recording's first line
    std::string bytes;  // the frame, its CR included
};

struct Replay {
    std::vector<ReplayFrame> frames;
    int recordings = 1;  // in the file; the last one is played
    int first_line = 0;  // the file's line where it starts (1 = the first)
};

// Reads the last recording in the file: its sent frames and their times.
// False with *error (naming the file and the line) for a file that cannot be
// read, is no recording, is cut off mid-line, has a line that is none of a
// recording's or times that go back, sends nothing, or lasts longer than
// kMaxReplay_s.
bool read_recording(const std::string& file, Replay* replay, std::string* error);

struct ReplayPoint {
    double t_s = 0;
    sim::FloorPoint centre;
};

struct ReplayResult {
    int frames = 0;
    double duration_s = 0;          // from the first frame's arrival to the last one's
    double distance_mm = 0;         // the path of the body's centre
    double heading_change_deg = 0;  // how far the body turned, clockwise positive, whole turns included
    double mean_speed_mm_s = 0;     // distance over duration
    double servos_on_s = 0;         // time between SO and SF (or the end)
    std::vector<ReplayPoint> path;  // the centre every kPathEvery_s, and at the end
};
inline constexpr double kPathEvery_s = 0.1;

// Told as recorded time passes: seconds played and all there are.
using ReplayProgress = std::function<void(double done_s, double all_s)>;

// Plays the frames over a line of `baud` into the controller's robot model
// and a twin of `robot`. False with *error when the twin cannot be built or
// its state stops being a number.
bool replay_recording(const Replay& replay, const sim::TwinParameters& robot, double baud,
                      ReplayResult* result, std::string* error, const ReplayProgress& progress = {});

// "replayed N frames over D s: distance X mm, heading change H degrees,
// mean speed S mm/s, servos on T s"
std::string replay_line(const ReplayResult& result);

}  // namespace snake::lab
