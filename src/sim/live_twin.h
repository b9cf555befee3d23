#pragma once
// The physics twin behind the simulated controller: the servos follow the
// widths as they arrive over the line, and the twin is stepped in real time,
// lazily: up to the moment of each arriving frame, and up to now whenever
// someone looks. Nobody looking and nothing arriving costs nothing.
//
// Fed from the controller's serving thread, read from the GUI thread: every
// member function is thread-safe.

#include "sim/robot_model.h"
#include "sim/snake_twin.h"

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace snake::sim {

// What the floor view draws and says.
struct TwinPicture {
    int modules = 0;      // 0: no servo driven yet, nothing on the floor
    std::string problem;  // why nothing is on the floor though servos are driven
    double body_length_mm = 0;
    std::vector<FloorPoint> body;   // head's front end first, then the joints, the tail's end
    std::vector<FloorPoint> trail;  // where the head has been (a point a millimetre or more on), oldest first
    double distance_mm = 0;         // path of the body's centre since the last reset
    double heading_deg = 0;         // compass: clockwise positive, 0 = along +x
    // The direction the body's centre travelled over the speed window, on
    // the same compass (0 = the way the head looked at the start, clockwise
    // positive), within -180..180; empty while it stands still.
    std::optional<double> travel_deg;
    // Over the last five seconds (or since the reset, when that is shorter),
    // positive when the body moves the way it points.
    double speed_mm_s = 0;
    double speed_body_lengths_s = 0;
    // The first joint's period from its zero crossings, and the speed per
    // such cycle; empty while the first joint does not swing regularly.
    std::optional<double> cycle_s;
    std::optional<double> speed_body_lengths_per_cycle;
};

class LiveTwin {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr Clock::duration kSpeedWindow = std::chrono::seconds(5);
    // Nothing moves a minute after the last frame; time beyond this without
    // frames or readers is skipped, not integrated.
    static constexpr Clock::duration kMaxCatchUp = std::chrono::seconds(1);
    static constexpr std::size_t kMaxTrailPoints = 6000;  // at least ten minutes at 10 a second

    // The robot's sizes and the floor; the module count follows the highest
    // channel driven.
    explicit LiveTwin(TwinParameters parameters = {});

    // Every channel as the board has it, at the moment its frame arrived.
    void command(const std::vector<ChannelView>& channels, Clock::time_point when);
    // The twin stepped up to now.
    TwinPicture picture(Clock::time_point now);
    // Back to the origin, the trail and the distance cleared.
    void reset_position(Clock::time_point now);

    // New sizes or floor: the twin starts again at the origin (the same
    // ones change nothing).
    void set_parameters(const TwinParameters& parameters);
    TwinParameters parameters() const;

    // Simulated seconds since the twin was (re)built.
    double simulated_s() const;

private:
    struct Sample {
        double t = 0;
        FloorPoint centre;
        double heading_deg = 0;
    };

    void advance_locked(Clock::time_point to);
    void rebuild_locked(int modules);
    void record_locked();
    void clear_history_locked();

    mutable std::mutex mutex_;
    TwinParameters parameters_;
    std::unique_ptr<SnakeTwin> twin_;
    std::string problem_;         // why the last chain could not be made
    std::vector<double> angles_;  // last commanded angle per channel
    Clock::time_point stepped_to_{};
    double next_record_s_ = 0;
    std::deque<Sample> samples_;
    std::deque<FloorPoint> trail_;
    double distance_mm_ = 0;
    std::deque<double> upward_crossings_s_;
    bool first_joint_below_ = false;
};

}  // namespace snake::sim
