#include "pose/pose_player.h"

#include "base/tick_guard.h"

#include <algorithm>

namespace snake {

namespace {

// A timer that fires this little after its moment is on time: the next step
// keeps the rhythm. Later than that (the line was busy, the program was
// held up), the next step counts from now, so no step is ever cut short.
constexpr auto kOnTime = std::chrono::milliseconds(5);

int ms_until(CSnake::Clock::time_point moment) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(moment - CSnake::Clock::now()).count();
    return int(std::max<long long>(0, left));
}

}  // namespace

PosePlayer::PosePlayer(Console& console, const PoseSequence& sequence, PoseSender* sender)
    : console_(console), sequence_(sequence), sender_(sender) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { advance(); });
}

bool PosePlayer::send_step(int index) {
    for (const auto& [channel, width] : sequence_.at(index).widths) {
        const bool ok = console_.dispatch(&CSnake::write_SW, channel, width);
        if (sender_) sender_->note_sent(channel, width);
        if (!ok) return false;
    }
    current_ = index;
    next_ = index + 1;
    if (on_step) on_step(index);
    return true;
}

void PosePlayer::play(bool loop) {
    timer_.stop();
    if (sequence_.empty()) return;
    playing_ = true;
    loop_ = loop;
    next_ = 0;
    due_ = Clock::now();
    advance();
}

void PosePlayer::advance() {
    if (!playing_) return;
    // A reply wait inside a step runs timers; the step is not sent twice.
    TickGuard guard(sending_);
    if (!guard.entered()) return;
    if (next_ >= sequence_.size()) {
        if (!loop_ || sequence_.empty()) return finish();
        next_ = 0;
    }
    if (console_.line_busy()) {
        timer_.start(std::max(1, ms_until(console_.link().line_free_at())));
        return;
    }
    const auto now = Clock::now();
    const bool on_time = now >= due_ && now - due_ <= kOnTime;
    const int index = next_;
    if (!send_step(index)) return finish();
    // Stopped from inside the step (a box of its reply wait was open).
    if (!playing_) return;
    due_ = (on_time ? due_ : now) + std::chrono::milliseconds(sequence_.at(index).duration_ms);
    timer_.start(ms_until(due_));
}

void PosePlayer::step() {
    if (playing_) finish();
    if (sequence_.empty()) return;
    TickGuard guard(sending_);
    if (!guard.entered()) return;
    send_step(next_ >= 0 && next_ < sequence_.size() ? next_ : 0);
}

void PosePlayer::stop() {
    const bool was_playing = playing_;
    timer_.stop();
    playing_ = false;
    console_.link().discard_output();
    if (was_playing && on_stopped) on_stopped();
}

void PosePlayer::finish() {
    timer_.stop();
    playing_ = false;
    if (on_stopped) on_stopped();
}

}  // namespace snake
