#pragma once
// A recording played into the simulated controller's own robot model and a
// physics twin, on a clock of its own: the frames leave at their recorded
// times, arrive once the modelled line has carried them, and the model and
// twin take them at the moment they arrive. Whoever plays it says how far;
// nothing here reads the wall clock.
#include "replay/recording_file.h"
#include "sim/live_twin.h"
#include "sim/robot_model.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace snake {

class RecordingPlayer {
public:
    using Clock = sim::LiveTwin::Clock;

    // The recording must send at least one frame (read_recording sees to it).
    // Its frames reach the robot over the modelled line.
    RecordingPlayer(const Replay& replay, const sim::TwinParameters& robot);

    // The model the frames go into, and its twin.
    std::shared_ptr<sim::RobotModel> model() const { return model_; }
    std::shared_ptr<sim::LiveTwin> twin() const { return twin_; }

    // Seconds from the first frame's arrival to the end: the last one's
    // arrival and the second after it in which a body still moves.
    double duration_s() const { return duration_s_; }
    // The moment the last frame arrives, on the same scale.
    double last_arrival_s() const { return arrivals_.back(); }
    // How far it has played.
    double position_s() const { return position_s_; }
    bool finished() const { return position_s_ >= duration_s_; }

    // Plays on to t (held within position..duration): every frame that has
    // arrived by then goes into the model, at its arrival.
    void play_to(double t_s);

    // A moment of the recording on the model's and the twin's clock; now()
    // is where it has played to.
    Clock::time_point time_point(double t_s) const;
    Clock::time_point now() const { return time_point(position_s_); }

    std::size_t frames() const { return frames_.size(); }
    std::size_t frames_played() const { return next_; }
    // The time the servos were on (SO to SF) so far; a recording that
    // ends with them on counts until its last frame.
    double servos_on_s() const;

private:
    std::vector<ReplayFrame> frames_;
    std::vector<double> arrivals_;  // from the first one's
    double byte_s_ = 0;             // one byte's time on the line
    double duration_s_ = 0;
    double position_s_ = 0;
    std::size_t next_ = 0;
    bool servos_on_ = false;
    double on_since_s_ = 0;
    double servos_on_s_ = 0;  // the spells that ended
    std::shared_ptr<sim::LiveTwin> twin_;
    std::shared_ptr<sim::RobotModel> model_;
};

}  // namespace snake
