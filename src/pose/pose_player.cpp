#include "pose/pose_player.h"

#include "pose/servo_pace.h"

#include <algorithm>

namespace snake {

namespace {

// A timer that fires this little after its moment is on time: the next step
// keeps the rhythm. Later than that (the line was busy, the program was
// held up), the next step counts from now, so no step is ever cut short.
constexpr auto kOnTime = std::chrono::milliseconds(5);

std::chrono::milliseconds ms_until(CSnake::Clock::time_point moment, CSnake::Clock::time_point now) {
    return std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(moment - now));
}

constexpr std::chrono::milliseconds kOneMs(1);

}  // namespace

PosePlayer::PosePlayer(Console& console, const PoseSequence& sequence, PoseSender* sender)
    : console_(console),
      sequence_(sequence),
      sender_(sender),
      timer_(console.clock().alarm([this] { advance(); })) {}

bool PosePlayer::approach(int index, bool* failed) {
    const auto now = console_.clock().now();
    // A servo at rest turns one allowance's worth before the next frame; on
    // the way, as far as it turned since the last tick.
    const bool on_the_way = approach_sent_at_.has_value();
    const auto elapsed = on_the_way ? now - *approach_sent_at_ : std::chrono::nanoseconds(kRestingAllowance);
    approach_sent_at_ = now;
    bool whole = true;
    for (const auto& [channel, target] : sequence_.at(index).widths) {
        int width = target;
        if (const std::optional<int> from = console_.commanded_pose().width(channel)) {
            if (on_the_way && *from == target) continue;  // this one is there already
            width = paced_width(*from, target, console_.profile().width_per_ms(), elapsed);
        }
        whole = whole && width == target;
        const WidthSent sent = console_.send_width(channel, width, WidthSource::Pose);
        if (sent.held) ++held_widths_;
        if (sender_) sender_->note_sent(channel, sent.width);
        if (!sent.ok) {
            *failed = true;
            return false;
        }
    }
    return whole;
}

void PosePlayer::reached(int index) {
    approaching_ = -1;
    approach_sent_at_.reset();
    current_ = index;
    next_ = index + 1;
    if (on_step) on_step(index);
}

void PosePlayer::approach_later() {
    const auto at = std::max(console_.clock().now() + kPaceTick, console_.next_free_slot());
    timer_->start(std::max(kOneMs, ms_until(at, console_.clock().now())));
}

void PosePlayer::play(bool loop) {
    timer_->stop();
    if (sequence_.empty()) return;
    playing_ = true;
    single_ = false;
    loop_ = loop;
    next_ = 0;
    approaching_ = -1;
    due_ = console_.clock().now();
    advance();
}

void PosePlayer::advance() {
    if (!playing_) return;
    if (approaching_ < 0 && next_ >= sequence_.size()) {
        if (!loop_ || single_ || sequence_.empty()) return finish();
        next_ = 0;
    }
    if (console_.line_busy()) {
        timer_->start(std::max(kOneMs, ms_until(console_.next_free_slot(), console_.clock().now())));
        return;
    }
    const auto now = console_.clock().now();
    const bool first_tick = approaching_ < 0;
    const bool on_time = first_tick && now >= due_ && now - due_ <= kOnTime;
    const int index = first_tick ? next_ : approaching_;
    if (index >= sequence_.size()) return finish();  // the sequence changed under the approach
    if (first_tick) approaching_ = index;
    bool failed = false;
    bool whole = false;
    {
        // A frame that fails later, at its reply, ends the play before the
        // operator is told.
        const Console::Sender sender(console_, this, [this] { finish(); });
        whole = approach(index, &failed);
    }
    if (failed) return finish();
    if (!whole) return approach_later();
    reached(index);
    if (single_) {
        // A step sent whole at once was never seen playing.
        timer_->stop();
        playing_ = false;
        if (!first_tick && on_stopped) on_stopped();
        return;
    }
    // A step reached at once keeps the rhythm; one approached counts from now.
    due_ = (on_time ? due_ : now) + std::chrono::milliseconds(sequence_.at(index).duration_ms);
    timer_->start(ms_until(due_, console_.clock().now()));
}

void PosePlayer::step() {
    if (playing_) finish();
    if (sequence_.empty()) return;
    // As a play of one step: a far step is approached, not jumped to.
    playing_ = true;
    single_ = true;
    loop_ = false;
    approaching_ = -1;
    if (next_ < 0 || next_ >= sequence_.size()) next_ = 0;
    due_ = console_.clock().now();
    advance();
}

void PosePlayer::stop() {
    const bool was_playing = playing_;
    timer_->stop();
    playing_ = false;
    approaching_ = -1;
    approach_sent_at_.reset();
    // Its frames not yet written go; others' stay.
    console_.link().drop_queued(this);
    if (was_playing && on_stopped) on_stopped();
}

void PosePlayer::finish() {
    if (!playing_) return;  // a failure may end the play twice: at once and at its reply
    timer_->stop();
    playing_ = false;
    approaching_ = -1;
    approach_sent_at_.reset();
    if (on_stopped) on_stopped();
}

}  // namespace snake
