#include "drive/drive.h"

#include "base/servo_facts.h"
#include "gait/prepare_servos.h"

#include <algorithm>
#include <cmath>

namespace snake {

int drive_width(double angle_deg) {
    // Far beyond any channel's limit is as good as any further: a bound that
    // keeps the conversion defined.
    const double width = servo::width_for_angle(angle_deg);
    if (std::isnan(width)) return servo::kCentreWidth;
    return int(std::lround(std::clamp(width, -1e6, 1e6)));
}

Drive::Drive(Console& console, SlewLimits limits)
    : console_(console), motion_(limits), alarm_(console.clock().alarm([this] { tick(); })) {
    // Esc, Disconnect and a vanished device halt the drive with the rest.
    console_.add_stop_listener(&context_, [this] { halt(); });
}

void Drive::set_targets(const DriveTargets& targets) {
    motion_.set_targets(targets);
    if (targets_listener_) targets_listener_();
}

void Drive::set_modules(int n) { modules_ = std::clamp(n, kMinModules, kMaxModules); }

void Drive::set_target(double DriveTargets::*field, double value) {
    DriveTargets t = targets();
    t.*field = value;
    set_targets(t);
}

void Drive::set_speed(double cps) { set_target(&DriveTargets::speed_cps, cps); }
void Drive::set_turn(double deg) { set_target(&DriveTargets::turn_deg, deg); }
void Drive::set_amplitude(double deg) { set_target(&DriveTargets::amplitude_deg, deg); }
void Drive::set_lag(double deg) { set_target(&DriveTargets::lag_deg, deg); }
void Drive::set_pitch_amplitude(double deg) { set_target(&DriveTargets::pitch_amplitude_deg, deg); }

void Drive::set_family(GaitFamily family) {
    DriveTargets t = targets();
    t.family = family;
    set_targets(t);
}

std::optional<int> Drive::last_sent(int channel) const {
    if (!servo::valid_channel(channel)) return std::nullopt;
    return sent_[size_t(channel)];
}

std::optional<int> Drive::channel_of_joint(int joint) const {
    return console_.profile().channel_of_joint(joint);
}

void Drive::set_running(bool on) {
    if (running_ == on) return;
    running_ = on;
    if (running_listener_) running_listener_(on);
}

void Drive::start() {
    if (running_) return;
    stats_ = {};
    // A start may follow a stop that threw frames away: what the servos
    // hold is unknown, so every width goes out once.
    sent_.fill(std::nullopt);
    motion_.restart();
    set_running(true);
    if (!prepare()) return halt();  // the link has told the operator, once
    first_tick_ = true;
    waiting_for_line_ = false;
    tick_started_ = console_.clock().now();
    schedule_next();
}

bool Drive::prepare() {
    // As every gait begins; the first failure ends it.
    const Console::Sender sender(console_, this, [this] { halt(); });
    // Logged like the drive's widths: the log (and a headless run) shows
    // what the robot got from the start.
    return prepare_servos(console_, modules_, OnFailure::Stop, Logging::Logged);
}

void Drive::halt() {
    alarm_->stop();
    // What the operator no longer wants does not leave: the drive's frames
    // still queued go (one awaiting its reply takes it).
    console_.link().drop_queued(this);
    set_running(false);
}

void Drive::schedule_next() {
    if (!running_) return;
    // The line decides: the next tick is due once this tick's frames have
    // left the wire, and never sooner than the shortest tick.
    const Clock::time_point now = console_.clock().now();
    Clock::time_point due = tick_started_ + std::chrono::milliseconds(kMinTickMs);
    due = std::max(due, console_.next_free_slot());
    alarm_->start(due - now);
}

void Drive::tick() {
    if (!running_) return;
    const Clock::time_point now = console_.clock().now();
    tick_started_ = now;
    if (console_.line_busy()) {
        // Frames or replies still hold the line: the tick that fell due is
        // skipped, once; looks at the line until it is free are no ticks.
        if (!waiting_for_line_) {
            waiting_for_line_ = true;
            ++stats_.skipped;
            console_.count_skipped();
        }
        return schedule_next();
    }
    waiting_for_line_ = false;
    // The first tick sends the straight body the start begins from.
    const double dt =
        first_tick_ ? 0.0 : std::min(kMaxStepS, std::chrono::duration<double>(now - last_tick_).count());
    first_tick_ = false;
    last_tick_ = now;
    motion_.advance(dt);
    ++stats_.ticks;
    // A failing frame halts the drive before the operator is told.
    const Console::Sender sender(console_, this, [this] { halt(); });

    for (int module = 0; module < modules_; ++module) {
        const std::optional<int> channel = channel_of_joint(module);
        if (!channel) continue;  // this robot has no servo for that joint
        // The joint turns about the axis its channel is mounted for.
        const JointAxis axis = console_.profile().channel(*channel).axis;
        const int computed = drive_width(motion_.angle(axis, module, modules_));
        // Only a change of what the frame carries goes out.
        auto& sent = sent_[size_t(*channel)];
        const WidthSent result =
            console_.send_width(*channel, computed, WidthSource::Computed,
                                Console::WidthOptions{.where = {}, .logged = true, .unchanged = sent});
        if (result.unchanged) continue;
        ++stats_.frames;
        if (result.held) ++stats_.held;
        if (frame_listener_) frame_listener_(*channel, result.width);
        if (!result.ok) {
            // The link has told the operator; whether the frame arrived is
            // unknown, and nothing more goes out.
            sent.reset();
            return halt();
        }
        sent = result.width;
    }
    schedule_next();
}

}  // namespace snake
