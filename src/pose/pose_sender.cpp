#include "pose/pose_sender.h"

#include "pose/servo_pace.h"

#include <algorithm>
#include <chrono>

namespace snake {

PoseSender::PoseSender(Console& console)
    : console_(console), timer_(console.clock().alarm([this] { drain(); })) {}

void PoseSender::set_width(int channel, int width) {
    if (!valid_pose_channel(channel)) return;
    // The link would clamp it anyway; clamped here, an equal frame is
    // recognised as equal.
    width = std::clamp(width, kPoseMinWidth, kPoseMaxWidth);
    auto& wanted = pending_[size_t(channel)];
    if (sent_[size_t(channel)] == width) {
        // Back where the servo already is: an older wish must not go out.
        wanted.reset();
        return;
    }
    wanted = width;
    schedule();
}

bool PoseSender::set_enabled(int channel, bool on) {
    return on ? console_.dispatch(&CSnake::write_SE, channel) : console_.dispatch(&CSnake::write_SD, channel);
}

int PoseSender::pending() const {
    return int(std::count_if(pending_.begin(), pending_.end(), [](const auto& w) { return w.has_value(); }));
}

std::optional<int> PoseSender::pending_width(int channel) const {
    return valid_pose_channel(channel) ? pending_[size_t(channel)] : std::nullopt;
}

std::optional<int> PoseSender::last_sent(int channel) const {
    return valid_pose_channel(channel) ? sent_[size_t(channel)] : std::nullopt;
}

void PoseSender::note_sent(int channel, int width) {
    if (!valid_pose_channel(channel)) return;
    sent_[size_t(channel)] = std::clamp(width, kPoseMinWidth, kPoseMaxWidth);
    pending_[size_t(channel)].reset();
}

void PoseSender::stop() {
    timer_->stop();
    // Its frame not yet written goes; others' stay.
    console_.link().drop_queued(this);
    pending_.fill(std::nullopt);
    sent_.fill(std::nullopt);
    sent_at_.fill(std::nullopt);
    on_the_way_.fill(false);
}

void PoseSender::give_up() {
    // Whether the failed width arrived is unknown: the next one goes whatever it is.
    sent_.fill(std::nullopt);
    pending_.fill(std::nullopt);
    on_the_way_.fill(false);
    timer_->stop();
}

int PoseSender::next_pending_channel() const {
    for (int i = 0; i < kPoseChannels; ++i) {
        const int channel = (next_channel_ + i) % kPoseChannels;
        if (pending_[size_t(channel)]) return channel;
    }
    return -1;
}

int PoseSender::next_ready_channel(CSnake::Clock::time_point now, CSnake::Clock::time_point* ready_at) const {
    *ready_at = CSnake::Clock::time_point::max();
    for (int i = 0; i < kPoseChannels; ++i) {
        const int channel = (next_channel_ + i) % kPoseChannels;
        if (!pending_[size_t(channel)]) continue;
        const auto& sent_at = sent_at_[size_t(channel)];
        if (!on_the_way_[size_t(channel)] || !sent_at || now - *sent_at >= kPaceTick) return channel;
        *ready_at = std::min(*ready_at, *sent_at + kPaceTick);
    }
    return -1;
}

void PoseSender::schedule() {
    if (next_pending_channel() < 0) {
        timer_->stop();
        return;
    }
    // An active timer fires no later than the line frees (the line clock
    // only moves on), and a drain that comes early schedules again.
    if (timer_->active()) return;
    const auto now = console_.clock().now();
    CSnake::Clock::time_point at = now;
    if (console_.line_busy()) at = console_.next_free_slot();
    CSnake::Clock::time_point ready_at;
    if (next_ready_channel(now, &ready_at) < 0) at = std::max(at, ready_at);
    long long wait_ms = 0;
    if (at > now)
        wait_ms = std::max<long long>(1, std::chrono::ceil<std::chrono::milliseconds>(at - now).count());
    timer_->start(std::chrono::milliseconds(wait_ms));
}

void PoseSender::drain() {
    for (;;) {
        if (next_pending_channel() < 0) return;
        const auto now = console_.clock().now();
        CSnake::Clock::time_point ready_at;
        const int channel = next_ready_channel(now, &ready_at);
        if (channel < 0 || console_.line_busy()) {
            schedule();
            return;
        }
        const int target = *pending_[size_t(channel)];
        // The next round starts behind this channel, so a slider that never
        // rests cannot keep the others waiting.
        next_channel_ = (channel + 1) % kPoseChannels;
        if (sent_[size_t(channel)] == target) {
            pending_[size_t(channel)].reset();
            continue;
        }
        // From where the servo was last told to be, by anyone, as far as it
        // turns until the next frame; the rest waits for the next round.
        int width = target;
        auto& sent_at = sent_at_[size_t(channel)];
        if (const std::optional<int> from = console_.commanded_pose().width(channel)) {
            const auto elapsed = sent_at ? now - *sent_at : std::chrono::nanoseconds(kRestingAllowance);
            width = paced_width(*from, target, console_.profile().width_per_ms(), elapsed);
        }
        on_the_way_[size_t(channel)] = width != target;
        if (width == target) pending_[size_t(channel)].reset();
        sent_at = now;
        WidthSent sent;
        {
            // A frame that fails later, at its reply, stops the sender too.
            const Console::Sender sender(console_, this, [this] { give_up(); });
            sent = console_.send_width(channel, width, WidthSource::Pose);
        }
        const bool ok = sent.ok;
        if (sent.held) ++held_widths_;
        ++frames_sent_;
        if (sent_listener_) sent_listener_(channel, width);
        if (!ok) {
            // One failure, one box: nothing more goes out until the hand
            // moves again, and whether this width arrived is unknown.
            give_up();
            return;
        }
        sent_[size_t(channel)] = sent.width;
    }
}

}  // namespace snake
