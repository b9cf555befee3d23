#pragma once
// The physics twin behind the simulated controller: the servos follow the
// widths as they arrive over the line, and the twin is stepped in real time,
// lazily: up to the moment of each arriving frame, and up to now whenever
// someone looks. Nobody looking and nothing arriving costs nothing.
//
// Fed from the controller's serving thread, read from the GUI thread: every
// member function is thread-safe. MuJoCo is only ever called on the twin's
// own thread: the callers' requests queue up for it in the order they came,
// so a picture shows every command handed over before it was asked for.

#include "base/joint_axis.h"
#include "sim/robot_model.h"
#include "sim/snake_twin.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace snake::sim {

// What the floor view draws and says.
struct TwinPicture {
    int modules = 0;      // 0: no servo driven yet, nothing on the floor
    std::string problem;  // why nothing is on the floor though servos are driven
    double body_length_mm = 0;
    std::vector<FloorPoint> body;   // head's front end first, then the joints, the tail's end
    FloorPoint centre;              // the body's centre, whose path the distance is
    std::vector<FloorPoint> trail;  // where the head has been (a point a millimetre or more on), oldest first
    // How many of the oldest trail points were let go since the last reset:
    // trail[i] is the (trail_dropped + i)-th point the head left.
    std::uint64_t trail_dropped = 0;
    // Since the last reset: the length of the path the body's centre took
    // (sampled ten times a second), how far it is now from where it was
    // (the net displacement: what a crawl gained), and the twin's time.
    double path_mm = 0;
    double net_mm = 0;
    double elapsed_s = 0;
    double heading_deg = 0;  // compass: clockwise positive, 0 = along +x
    // The direction the body's centre travelled over the speed window, on
    // the same compass (0 = the way the head looked at the start, clockwise
    // positive), within -180..180; empty while it stands still.
    std::optional<double> travel_deg;
    // Over the last five seconds (or since the reset, when that is shorter),
    // negative when the body backs up (goes more toward its tail than
    // across itself), else positive.
    double speed_mm_s = 0;
    double speed_body_lengths_s = 0;
    // The first joint's period from its zero crossings, and the speed per
    // such cycle; empty while the first joint does not swing regularly.
    std::optional<double> cycle_s;
    std::optional<double> speed_body_lengths_per_cycle;

    // In three dimensions (empty where the twin has not measured them):
    // each body point's height above the floor, mm, as body has them;
    std::vector<double> body_z_mm;
    // how far each link's underside is above the floor, mm, head first
    // (0 for a link resting on it: such a link carries load);
    std::vector<double> link_lift_mm;
    // the joints' axes, head first, one per module;
    std::vector<JointAxis> axes;
    // where contacts were set down on the floor since the last reset,
    // oldest first (a point each time a contact newly carries load; one
    // sliding on leaves no more), and how many of the oldest were let go.
    std::vector<FloorPoint> tracks;
    std::uint64_t tracks_dropped = 0;
};

// "twin: net N mm in T s (S mm/s), path P mm, heading change H degrees,
// last 5 s V mm/s": since the start, the body's centre's net displacement
// and its mean speed, the length of its path, how far it turned (clockwise
// positive, whole turns included), and the speed over the last five
// seconds (which a crawl that has settled keeps).
std::string twin_summary(const TwinPicture& picture);

class LiveTwin {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr Clock::duration kSpeedWindow = std::chrono::seconds(5);
    // Nothing moves a minute after the last frame; time beyond this without
    // frames or readers is skipped, not integrated.
    static constexpr Clock::duration kMaxCatchUp = std::chrono::seconds(1);
    static constexpr std::size_t kMaxTrailPoints = 6000;  // at least ten minutes at 10 a second
    // A sidewinder of nine modules sets down its links some ten times a
    // cycle: many minutes of tracks.
    static constexpr std::size_t kMaxTrackPoints = 12000;
    // Requests waiting for the twin's thread; a caller that finds this many
    // waits for room, so a flood of frames cannot grow the queue without end.
    static constexpr std::size_t kMaxWaiting = 1024;

    // The robot's sizes, wiring and the floor; the module count follows the
    // highest joint whose channel is driven.
    explicit LiveTwin(TwinParameters parameters = {});
    ~LiveTwin();
    LiveTwin(const LiveTwin&) = delete;
    LiveTwin& operator=(const LiveTwin&) = delete;

    // Every channel as the board has it, at the moment its frame arrived.
    // Handed over without waiting for the physics.
    void command(const std::vector<ChannelView>& channels, Clock::time_point when);
    // The twin stepped up to now.
    TwinPicture picture(Clock::time_point now);
    // Back to the origin, the trail and the distance cleared.
    void reset_position(Clock::time_point now);

    // New sizes or floor: the twin starts again at the origin (the same
    // ones change nothing). A new wiring alone changes only how the next
    // widths are read.
    void set_parameters(const TwinParameters& parameters);
    TwinParameters parameters() const;

    // Simulated seconds since the twin was (re)built.
    double simulated_s() const;

private:
    class Physics;  // the twin and what it did; lives on the twin's thread only

    void post(std::function<void(Physics&)> request) const;
    template <typename Result>
    Result ask(std::function<Result(Physics&)> question) const;
    void serve();

    mutable std::mutex mutex_;  // guards the queue, stopping_ and parameters_
    mutable std::condition_variable requested_;
    mutable std::condition_variable room_;
    mutable std::deque<std::function<void(Physics&)>> requests_;
    bool stopping_ = false;
    TwinParameters parameters_;  // as last set, for parameters()
    std::unique_ptr<Physics> physics_;
    std::thread thread_;  // last: starts once everything above exists
};

}  // namespace snake::sim
