/*
 * Replays each received frame into a board of its own and derives from it the channel views, a
 * history of widths per channel and, from byte counts, the line's load. The feeding thread enters
 * through on_bytes and on_frame, readers get copies, and one mutex guards the board, both
 * histories and the change counter. record_width and the _locked helpers expect the caller to hold
 * that mutex.
 */
#include "sim/robot_model.h"

#include "sim/live_twin.h"
#include "sim/pty_controller.h"

#include <algorithm>
#include <string>

namespace snake::sim {

// Width 2000 gives (2000 - 1500) * 90 / 1000 = 45 degrees; width 300 is clamped to 500 and gives
// -90.
double RobotModel::angle_for_width(int width) {
    const int clamped = std::clamp(width, kMinWidth, kMaxWidth);
    return (clamped - kCentreWidth) * 90.0 / (kMaxWidth - kCentreWidth);
}

void RobotModel::on_frame(std::string_view frame, Clock::time_point when) {
    std::unique_lock lock(mutex_);
    // Has to be a copy, because feeding the board below changes the state it is compared with.
    const BoardState before = board_.state();
    // Our own board, fed the same frames, keeps the same state as the
    // controller's without ever taking the controller's lock.
    std::string bytes(frame);
    bytes += '\r';
    board_.feed(bytes);
    const BoardState& after = board_.state();
    for (std::size_t i = 0; i < after.channels.size(); ++i) {
        const ChannelState& was = before.channels[i];
        const ChannelState& now = after.channels[i];
        // A repeated width adds no sample, but a channel's first drive does, even at the width it
        // already had.
        if (now.driven && (!was.driven || was.width != now.width)) record_width(i, now.width, when);
    }
    ++changes_;
    if (!twin_) return;
    // Outside the model's lock: the twin takes it in turn with its readers.
    const std::vector<ChannelView> for_twin = channels_locked();
    lock.unlock();
    twin_->command(for_twin, when);
}

void RobotModel::on_bytes(std::size_t count, Clock::time_point when) {
    if (count == 0) return;
    std::lock_guard lock(mutex_);
    // An entry keeps its first time: counts at 0, 6 and 12 ms give one entry at 0 and another at
    // 12. A time before the last entry's starts its own entry.
    if (!load_.empty() && when >= load_.back().when && when - load_.back().when < kLoadResolution)
        load_.back().bytes += count;
    else
        load_.push_back({when, count});
    while (!load_.empty() && load_.front().when <= when - kLoadWindow) load_.pop_front();
    ++changes_;
}

// With samples at 1, 4 and 12 s, recording one at 15 s drops only the first: the span starts at 5
// s, where the width from 4 s still holds.
void RobotModel::record_width(std::size_t channel, int width, Clock::time_point when) {
    std::deque<ChartSample>& samples = samples_[channel];
    samples.push_back({when, width});
    // The newest sample at or before the span's start still gives the width at
    // that start; everything before it can go.
    const Clock::time_point start = when - kChartSpan;
    while (samples.size() >= 2 && samples[1].when <= start) samples.pop_front();
    while (samples.size() > kMaxChartSamples) samples.pop_front();
}

std::vector<ChannelView> RobotModel::channels() const {
    std::lock_guard lock(mutex_);
    return channels_locked();
}

// on_frame calls this with the mutex held; channels() would lock it a second time.
std::vector<ChannelView> RobotModel::channels_locked() const {
    const BoardState& s = board_.state();
    std::vector<ChannelView> out;
    out.reserve(s.channels.size());
    for (std::size_t i = 0; i < s.channels.size(); ++i) {
        const ChannelState& c = s.channels[i];
        const ServoPower power = !s.servos_on ? ServoPower::Off
                                 : c.enabled  ? ServoPower::Enabled
                                              : ServoPower::Disabled;
        out.push_back({static_cast<int>(i), power, c.width, angle_for_width(c.width), c.driven});
    }
    return out;
}

BoardState RobotModel::board() const {
    std::lock_guard lock(mutex_);
    return board_.state();
}

std::vector<ChartSample> RobotModel::chart(int channel, Clock::time_point now) const {
    std::vector<ChartSample> out;
    if (channel < 0 || channel >= kChannelCount) return out;
    const Clock::time_point start = now - kChartSpan;
    std::lock_guard lock(mutex_);
    const std::deque<ChartSample>& samples = samples_[static_cast<std::size_t>(channel)];
    // For now = 15 s and samples at 4 and 12 s, the result is the 4 s width placed at 5 s, then
    // the 12 s sample.
    const auto first_inside =
        std::find_if(samples.begin(), samples.end(), [&](const ChartSample& s) { return s.when > start; });
    if (first_inside != samples.begin()) out.push_back({start, std::prev(first_inside)->width});
    for (auto it = first_inside; it != samples.end() && it->when <= now; ++it) out.push_back(*it);
    return out;
}

// Filters by time again because on_bytes alone prunes entries: on a silent line the old ones stay,
// yet the load must fall to 0.
double RobotModel::load_locked(Clock::time_point now) const {
    std::size_t bytes = 0;
    for (const LoadEntry& e : load_)
        if (e.when > now - kLoadWindow && e.when <= now) bytes += e.bytes;
    return static_cast<double>(bytes) / std::chrono::duration<double>(kLoadWindow).count();
}

double RobotModel::line_load_bytes_per_second(Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    return load_locked(now);
}

bool RobotModel::over_line_capacity(Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    return load_locked(now) > kLineCapacityBytesPerSecond;
}

std::uint64_t RobotModel::change_count() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

std::shared_ptr<RobotModel> attach_robot_model(PtyController& controller) {
    // Setting a listener while the serving thread runs would race with it.
    if (!controller.device_path().empty()) return nullptr;
    auto model = std::make_shared<RobotModel>();
    // set_twin takes no lock, so the twin goes in before the listener can run.
    model->set_twin(std::make_shared<LiveTwin>());
    static_assert(std::is_same_v<PtyController::Clock, RobotModel::Clock>);
    controller.set_frame_listener([&controller, model, counted = std::uint64_t{0}](
                                      std::string_view frame, PtyController::Clock::time_point when) mutable {
        // Every byte the line carried since the last frame, including line
        // feeds and over-long garbage that never shows up in a frame.
        const std::uint64_t received = controller.bytes_received();
        // The counter is a running total: 25 received after 10 counted adds 15.
        model->on_bytes(static_cast<std::size_t>(received - counted), when);
        counted = received;
        model->on_frame(frame, when);
    });
    return model;
}

}  // namespace snake::sim
