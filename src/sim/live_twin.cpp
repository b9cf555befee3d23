#include "sim/live_twin.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace snake::sim {

namespace {

constexpr double kRecordEvery_s = 0.1;
constexpr double kSpeedWindow_s = std::chrono::duration<double>(LiveTwin::kSpeedWindow).count();
// A swing counts as regular when its last three periods agree within this.
constexpr double kPeriodTolerance = 0.2;
constexpr std::size_t kCrossingsKept = 4;
constexpr double kCrossingBand_deg = 1.0;
constexpr double kTrailStep_mm = 1.0;
// Slower than this over five seconds reads as standing still (no "-0.0").
constexpr double kStill_mm_s = 0.05;
// Less than this over the speed window has no direction worth showing.
constexpr double kLeastTravel_mm = 2.0;

double distance(FloorPoint a, FloorPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

LiveTwin::LiveTwin(TwinParameters parameters)
    : parameters_(parameters), angles_(static_cast<std::size_t>(kChannelCount), 0.0) {}

void LiveTwin::set_parameters(const TwinParameters& parameters) {
    std::lock_guard lock(mutex_);
    if (parameters == parameters_) return;
    parameters_ = parameters;
    if (twin_) rebuild_locked(twin_->modules());
}

TwinParameters LiveTwin::parameters() const {
    std::lock_guard lock(mutex_);
    return parameters_;
}

double LiveTwin::simulated_s() const {
    std::lock_guard lock(mutex_);
    return twin_ ? twin_->time_s() : 0.0;
}

void LiveTwin::rebuild_locked(int modules) {
    TwinParameters p = parameters_;
    p.modules = modules;
    problem_.clear();
    twin_ = SnakeTwin::create(p, &problem_);
    if (!twin_) return;  // nothing on the floor; the picture says why
    for (int i = 0; i < modules; ++i) twin_->command(i, angles_[static_cast<std::size_t>(i)]);
    clear_history_locked();
}

void LiveTwin::clear_history_locked() {
    samples_.clear();
    trail_.clear();
    upward_crossings_s_.clear();
    distance_mm_ = 0;
    next_record_s_ = twin_ ? twin_->time_s() : 0.0;
    first_joint_below_ = false;
    if (twin_) record_locked();
}

void LiveTwin::command(const std::vector<ChannelView>& channels, Clock::time_point when) {
    std::lock_guard lock(mutex_);
    advance_locked(when);
    int highest = -1;
    for (const ChannelView& c : channels) {
        if (c.channel < 0 || c.channel >= kChannelCount) continue;
        angles_[static_cast<std::size_t>(c.channel)] = c.angle;
        if (c.driven) highest = std::max(highest, c.channel);
    }
    // One module per channel up to the highest driven one: a robot whose
    // channels come alive one by one grows as they do.
    const int modules = highest + 1;
    if (modules > 0 && (!twin_ || twin_->modules() < modules)) {
        rebuild_locked(modules);
        stepped_to_ = when;
    }
    if (!twin_) return;
    for (int i = 0; i < twin_->modules(); ++i) twin_->command(i, angles_[static_cast<std::size_t>(i)]);
}

void LiveTwin::advance_locked(Clock::time_point to) {
    if (!twin_) {
        stepped_to_ = to;
        return;
    }
    if (to <= stepped_to_) return;
    if (to - stepped_to_ > kMaxCatchUp) stepped_to_ = to - kMaxCatchUp;
    // Whole steps; the rest of the gap waits for the next call, so many
    // short calls keep real time.
    const int steps =
        static_cast<int>(std::chrono::duration<double>(to - stepped_to_).count() / SnakeTwin::kTimestep);
    stepped_to_ += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(steps * SnakeTwin::kTimestep));
    for (int s = 0; s < steps; ++s) {
        twin_->step();
        // Upward through zero, once it has been clearly below: the servo's
        // jitter around zero is no crossing.
        const double angle = twin_->joint_angle_deg(0);
        if (angle < -kCrossingBand_deg) {
            first_joint_below_ = true;
        } else if (first_joint_below_ && angle >= 0) {
            first_joint_below_ = false;
            upward_crossings_s_.push_back(twin_->time_s());
            if (upward_crossings_s_.size() > kCrossingsKept) upward_crossings_s_.pop_front();
        }
        if (twin_->time_s() >= next_record_s_) record_locked();
    }
}

void LiveTwin::record_locked() {
    const double t = twin_->time_s();
    next_record_s_ = t + kRecordEvery_s;
    const FloorPoint centre = twin_->centre();
    if (!samples_.empty()) distance_mm_ += distance(centre, samples_.back().centre);
    samples_.push_back({t, centre, twin_->heading_deg()});
    while (samples_.size() > 2 && samples_[1].t <= t - kSpeedWindow_s) samples_.pop_front();
    // A resting head leaves no new trail.
    const FloorPoint head = twin_->body().front();
    if (trail_.empty() || distance(head, trail_.back()) >= kTrailStep_mm) trail_.push_back(head);
    while (trail_.size() > kMaxTrailPoints) trail_.pop_front();
}

TwinPicture LiveTwin::picture(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    advance_locked(now);
    TwinPicture pic;
    if (!twin_) {
        pic.problem = problem_;
        return pic;
    }
    pic.modules = twin_->modules();
    pic.body_length_mm = twin_->body_length_mm();
    pic.body = twin_->body();
    pic.trail.assign(trail_.begin(), trail_.end());
    pic.distance_mm = distance_mm_;
    pic.heading_deg = twin_->heading_deg();

    const Sample& first = samples_.front();
    const FloorPoint centre = twin_->centre();
    const double span = twin_->time_s() - first.t;
    if (span > 0) {
        // The centre's displacement, signed by whether it went the way the
        // body points (compass heading: clockwise from +x).
        const double dx = centre.x - first.centre.x, dy = centre.y - first.centre.y;
        const double h = -pic.heading_deg * std::numbers::pi / 180.0;
        const double along = dx * std::cos(h) + dy * std::sin(h);
        const double moved = std::hypot(dx, dy);
        pic.speed_mm_s = (along < 0 ? -moved : moved) / span;
        if (std::abs(pic.speed_mm_s) < kStill_mm_s) pic.speed_mm_s = 0;
        pic.speed_body_lengths_s = pic.speed_mm_s / pic.body_length_mm;
        // Floor y runs up, so clockwise is the negative angle.
        if (moved >= kLeastTravel_mm) pic.travel_deg = -std::atan2(dy, dx) * 180.0 / std::numbers::pi;
    }

    if (upward_crossings_s_.size() >= 3) {
        std::vector<double> periods;
        for (std::size_t i = 1; i < upward_crossings_s_.size(); ++i)
            periods.push_back(upward_crossings_s_[i] - upward_crossings_s_[i - 1]);
        const auto [lo, hi] = std::minmax_element(periods.begin(), periods.end());
        double mean = 0;
        for (double p : periods) mean += p;
        mean /= static_cast<double>(periods.size());
        const bool regular = *hi - *lo <= kPeriodTolerance * mean;
        const bool recent = twin_->time_s() - upward_crossings_s_.back() <= 2 * mean;
        if (regular && recent && mean > 0) {
            pic.cycle_s = mean;
            pic.speed_body_lengths_per_cycle = pic.speed_body_lengths_s * mean;
        }
    }
    return pic;
}

void LiveTwin::reset_position(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    advance_locked(now);
    if (!twin_) return;
    twin_->reset_position();
    clear_history_locked();
}

}  // namespace snake::sim
