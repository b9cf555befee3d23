#include "replay/recording_player.h"

#include "replay/modelled_line.h"

#include <algorithm>
#include <string_view>

namespace snake {

RecordingPlayer::RecordingPlayer(const Replay& replay, const sim::TwinParameters& robot)
    : frames_(replay.frames),
      twin_(std::make_shared<sim::LiveTwin>(robot)),
      model_(std::make_shared<sim::RobotModel>()) {
    model_->set_twin(twin_);
    // Every frame written reaches the robot, at the line's pace: a Stop's
    // flush of the port drops nothing the simulated line already took.
    ModelledLine line(kModelledLineBaud);
    byte_s_ = 1 / line.capacity();
    arrivals_.reserve(frames_.size());
    for (const ReplayFrame& f : frames_) {
        arrivals_.push_back(line.send(f.bytes, f.sent_s));
        ArrivedWidth width;  // the model reads the frames themselves
        while (line.next_arrived(arrivals_.back(), &width)) {}
    }
    if (arrivals_.empty()) arrivals_.push_back(0);
    const double first = arrivals_.front();
    for (double& a : arrivals_) a -= first;
    duration_s_ = arrivals_.back() + std::chrono::duration<double>(sim::LiveTwin::kMaxCatchUp).count();
}

// An hour after the clock's start, so that no moment of a recording is the
// clock's zero.
RecordingPlayer::Clock::time_point RecordingPlayer::time_point(double t_s) const {
    return Clock::time_point(std::chrono::hours(1)) +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t_s));
}

void RecordingPlayer::play_to(double t_s) {
    position_s_ = std::clamp(t_s, position_s_, duration_s_);
    for (; next_ < frames_.size() && arrivals_[next_] <= position_s_; ++next_) {
        const double at = arrivals_[next_];
        std::string_view frame = frames_[next_].bytes;
        frame.remove_suffix(1);  // the CR, which the model adds
        // Each byte counts at its own arrival, as a controller's line load sees them.
        const std::size_t n = frames_[next_].bytes.size();
        for (std::size_t k = 0; k < n; ++k) model_->on_bytes(1, time_point(at - double(n - 1 - k) * byte_s_));
        model_->on_frame(frame, time_point(at));
        const bool on = model_->board().servos_on;
        if (on && !servos_on_) on_since_s_ = at;
        if (!on && servos_on_) servos_on_s_ += at - on_since_s_;
        servos_on_ = on;
    }
}

double RecordingPlayer::servos_on_s() const {
    if (!servos_on_) return servos_on_s_;
    // Servos still on when the recording ends count until its last frame.
    return servos_on_s_ + std::min(position_s_, arrivals_.back()) - on_since_s_;
}

}  // namespace snake
