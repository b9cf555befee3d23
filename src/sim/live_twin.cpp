#include "sim/live_twin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <numbers>
#include <pthread.h>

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

class LiveTwin::Physics {
public:
    explicit Physics(const TwinParameters& parameters)
        : parameters_(parameters),
          widths_(static_cast<std::size_t>(kChannelCount), kCentreWidth),
          driven_(static_cast<std::size_t>(kChannelCount), false) {}

    void set_parameters(const TwinParameters& parameters);
    void command(const std::vector<ChannelView>& channels, Clock::time_point when);
    TwinPicture picture(Clock::time_point now);
    void reset_position(Clock::time_point now);
    double simulated_s() const { return twin_ ? twin_->time_s() : 0.0; }

private:
    struct Sample {
        double t = 0;
        FloorPoint centre;
        double heading_deg = 0;
    };

    int highest_driven_joint() const;
    void advance(Clock::time_point to);
    void rebuild(int modules);
    void command_all();
    void record();
    void record_tracks();
    void clear_history();

    TwinParameters parameters_;
    std::unique_ptr<SnakeTwin> twin_;
    std::string problem_;       // why the last chain could not be made
    std::vector<int> widths_;   // last width per channel
    std::vector<bool> driven_;  // per channel: enabled or given a width since power-up
    Clock::time_point stepped_to_{};
    double next_record_s_ = 0;
    std::deque<Sample> samples_;
    std::deque<FloorPoint> trail_;
    std::uint64_t trail_dropped_ = 0;
    std::deque<FloorPoint> tracks_;
    std::uint64_t tracks_dropped_ = 0;
    // Per link: where it last left a track point, while it is loaded.
    std::vector<std::optional<FloorPoint>> pressed_;
    double path_mm_ = 0;
    FloorPoint start_centre_;
    double start_s_ = 0;
    std::deque<double> upward_crossings_s_;
    bool first_joint_below_ = false;
};

LiveTwin::LiveTwin(TwinParameters parameters)
    : parameters_(parameters),
      physics_(std::make_unique<Physics>(parameters)),
      thread_(&LiveTwin::serve, this) {}

LiveTwin::~LiveTwin() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    requested_.notify_one();
    thread_.join();
}

void LiveTwin::serve() {
    // Named, so that top and perf tell the physics from the line.
    pthread_setname_np(pthread_self(), "sim twin");
    std::unique_lock lock(mutex_);
    for (;;) {
        requested_.wait(lock, [this] { return stopping_ || !requests_.empty(); });
        // What was asked before the end is still answered: nobody waits
        // forever. The chain goes on this thread too, as it came.
        if (requests_.empty()) {
            physics_.reset();
            return;
        }
        std::function<void(Physics&)> request = std::move(requests_.front());
        requests_.pop_front();
        lock.unlock();
        room_.notify_all();
        request(*physics_);
        lock.lock();
    }
}

void LiveTwin::post(std::function<void(Physics&)> request) const {
    {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return requests_.size() < kMaxWaiting; });
        requests_.push_back(std::move(request));
    }
    requested_.notify_one();
}

template <typename Result>
Result LiveTwin::ask(std::function<Result(Physics&)> question) const {
    std::promise<Result> answer;
    std::future<Result> answered = answer.get_future();
    post([&answer, &question](Physics& physics) { answer.set_value(question(physics)); });
    return answered.get();
}

void LiveTwin::command(const std::vector<ChannelView>& channels, Clock::time_point when) {
    post([channels, when](Physics& physics) { physics.command(channels, when); });
}

TwinPicture LiveTwin::picture(Clock::time_point now) {
    return ask<TwinPicture>([now](Physics& physics) { return physics.picture(now); });
}

void LiveTwin::reset_position(Clock::time_point now) {
    post([now](Physics& physics) { physics.reset_position(now); });
}

void LiveTwin::set_parameters(const TwinParameters& parameters) {
    {
        std::lock_guard lock(mutex_);
        if (parameters == parameters_) return;
        parameters_ = parameters;
    }
    post([parameters](Physics& physics) { physics.set_parameters(parameters); });
}

TwinParameters LiveTwin::parameters() const {
    std::lock_guard lock(mutex_);
    return parameters_;
}

double LiveTwin::simulated_s() const {
    return ask<double>([](Physics& physics) { return physics.simulated_s(); });
}

void LiveTwin::Physics::set_parameters(const TwinParameters& parameters) {
    TwinParameters rewired = parameters_;
    rewired.wiring = parameters.wiring;
    const bool rebuild_needed = !(parameters == rewired);
    parameters_ = parameters;
    if (!twin_) return;
    if (rebuild_needed) {
        rebuild(twin_->modules());
        return;
    }
    // The same chain, read through the new wiring: the modules follow the
    // joints that are driven now.
    const int modules = highest_driven_joint() + 1;
    if (modules > twin_->modules())
        rebuild(modules);
    else
        command_all();
}

int LiveTwin::Physics::highest_driven_joint() const {
    int highest = -1;
    for (std::size_t c = 0; c < driven_.size(); ++c)
        if (driven_[c]) highest = std::max(highest, parameters_.wiring[c].joint);
    return highest;
}

void LiveTwin::Physics::rebuild(int modules) {
    TwinParameters p = parameters_;
    p.modules = modules;
    problem_.clear();
    twin_ = SnakeTwin::create(p, &problem_);
    if (!twin_) return;  // nothing on the floor; the picture says why
    command_all();
    clear_history();
}

// A joint whose channel was never driven holds its servo straight.
void LiveTwin::Physics::command_all() {
    for (int joint = 0; joint < twin_->modules(); ++joint) twin_->command(joint, 0);
    for (std::size_t c = 0; c < widths_.size(); ++c)
        if (driven_[c]) twin_->command_width(static_cast<int>(c), widths_[c]);
}

void LiveTwin::Physics::clear_history() {
    samples_.clear();
    trail_.clear();
    trail_dropped_ = 0;
    tracks_.clear();
    tracks_dropped_ = 0;
    pressed_.assign(twin_ ? static_cast<std::size_t>(twin_->modules() + 1) : 0, std::nullopt);
    upward_crossings_s_.clear();
    path_mm_ = 0;
    if (twin_) start_centre_ = twin_->centre(), start_s_ = twin_->time_s();
    next_record_s_ = twin_ ? twin_->time_s() : 0.0;
    first_joint_below_ = false;
    if (twin_) record();
}

void LiveTwin::Physics::command(const std::vector<ChannelView>& channels, Clock::time_point when) {
    advance(when);
    for (const ChannelView& c : channels) {
        if (c.channel < 0 || c.channel >= kChannelCount) continue;
        widths_[static_cast<std::size_t>(c.channel)] = c.width;
        driven_[static_cast<std::size_t>(c.channel)] = c.driven;
    }
    // One module per joint up to the highest one driven: a robot whose
    // servos come alive one by one grows as they do.
    const int modules = highest_driven_joint() + 1;
    if (modules > 0 && (!twin_ || twin_->modules() < modules)) {
        rebuild(modules);
        stepped_to_ = when;
    }
    if (twin_) command_all();
}

void LiveTwin::Physics::advance(Clock::time_point to) {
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
        record_tracks();
        if (twin_->time_s() >= next_record_s_) record();
    }
}

void LiveTwin::Physics::record_tracks() {
    std::vector<std::optional<FloorPoint>> pressed(pressed_.size(), std::nullopt);
    for (const FloorContact& c : twin_->contacts()) {
        const auto link = static_cast<std::size_t>(c.link);
        if (link >= pressed.size()) continue;
        // Where a contact is set down, not where it slides on: a sidewinder's
        // links touching down one after another in the same places draw its
        // parallel tracks, and a crawl that slides on every contact leaves
        // no smear under the body (nor thousands of marks to draw).
        const std::optional<FloorPoint>& before = pressed_[link];
        if (!before) tracks_.push_back(c.at);
        pressed[link] = before ? before : c.at;
    }
    pressed_ = std::move(pressed);
    while (tracks_.size() > kMaxTrackPoints) {
        tracks_.pop_front();
        ++tracks_dropped_;
    }
}

void LiveTwin::Physics::record() {
    const double t = twin_->time_s();
    next_record_s_ = t + kRecordEvery_s;
    const FloorPoint centre = twin_->centre();
    if (!samples_.empty()) path_mm_ += distance(centre, samples_.back().centre);
    samples_.push_back({t, centre, twin_->heading_deg()});
    while (samples_.size() > 2 && samples_[1].t <= t - kSpeedWindow_s) samples_.pop_front();
    // A resting head leaves no new trail.
    const FloorPoint head = twin_->body().front();
    if (trail_.empty() || distance(head, trail_.back()) >= kTrailStep_mm) trail_.push_back(head);
    while (trail_.size() > kMaxTrailPoints) {
        trail_.pop_front();
        ++trail_dropped_;
    }
}

TwinPicture LiveTwin::Physics::picture(Clock::time_point now) {
    advance(now);
    TwinPicture pic;
    if (!twin_) {
        pic.problem = problem_;
        return pic;
    }
    pic.modules = twin_->modules();
    pic.body_length_mm = twin_->body_length_mm();
    pic.body = twin_->body();
    pic.trail.assign(trail_.begin(), trail_.end());
    pic.trail_dropped = trail_dropped_;
    pic.path_mm = path_mm_;
    pic.net_mm = distance(twin_->centre(), start_centre_);
    pic.elapsed_s = twin_->time_s() - start_s_;
    pic.heading_deg = twin_->heading_deg();
    pic.body_z_mm = twin_->body_z_mm();
    pic.link_lift_mm = twin_->link_lift_mm();
    for (int j = 0; j < twin_->modules(); ++j) pic.axes.push_back(twin_->axis(j));
    pic.tracks.assign(tracks_.begin(), tracks_.end());
    pic.tracks_dropped = tracks_dropped_;

    const Sample& first = samples_.front();
    const FloorPoint centre = twin_->centre();
    pic.centre = centre;
    const double span = twin_->time_s() - first.t;
    if (span > 0) {
        // The centre's displacement, negative when it backed up: went more
        // toward the tail than across the body (compass heading: clockwise
        // from +x). A sidewinder going across its axis goes forward.
        const double dx = centre.x - first.centre.x, dy = centre.y - first.centre.y;
        const double h = -pic.heading_deg * std::numbers::pi / 180.0;
        const double along = dx * std::cos(h) + dy * std::sin(h);
        const double across = dx * std::sin(h) - dy * std::cos(h);
        const double moved = std::hypot(dx, dy);
        pic.speed_mm_s = (along < -std::abs(across) ? -moved : moved) / span;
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

void LiveTwin::Physics::reset_position(Clock::time_point now) {
    advance(now);
    if (!twin_) return;
    twin_->reset_position();
    clear_history();
}

std::string twin_summary(const TwinPicture& picture) {
    char text[192];
    std::snprintf(
        text, sizeof text,
        "twin: net %.1f mm in %.1f s (%.1f mm/s), path %.1f mm, heading change %.1f degrees, last %d s "
        "%.1f mm/s",
        picture.net_mm, picture.elapsed_s, picture.elapsed_s > 0 ? picture.net_mm / picture.elapsed_s : 0.0,
        picture.path_mm, picture.heading_deg + 0.0,
        static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(LiveTwin::kSpeedWindow).count()),
        picture.speed_mm_s + 0.0);
    return text;
}

}  // namespace snake::sim
