#include "base/tick_timer.h"

namespace snake {

TickTimer::TickTimer(int interval_ms, Clock& clock)
    : clock_(clock), alarm_(clock.alarm([this] { fell_due(); })), interval_(interval_ms) {}

Clock::duration TickTimer::remaining() const {
    if (!ticking()) return Clock::duration::zero();
    return std::max(Clock::duration::zero(), due_ - clock_.now());
}

void TickTimer::arm() { alarm_->start(due_ - clock_.now()); }

void TickTimer::apply() {
    ++run_;
    if (on_ && interval_ > 0) {
        due_ = clock_.now() + std::chrono::milliseconds(interval_);  // (re)starts the count now
        arm();
    } else {
        alarm_->stop();
    }
}

// An alarm that comes late (the event loop was held up) does not deliver
// the ticks it missed: it goes on from now. Those ticks fell due all the
// same and were not sent. Counted against the rhythm the run started with,
// so that the ticks sent and skipped add up to the ticks due.
void TickTimer::fell_due() {
    if (!on_ || interval_ <= 0) return;
    const auto now = clock_.now();
    const auto period = std::chrono::milliseconds(interval_);
    if (now >= due_ + period) {
        const auto missed = (now - due_) / period;
        add_skipped(static_cast<std::uint64_t>(missed));
        due_ += missed * period;
    }
    due_ += period;
    arm();
    std::erase_if(handlers_, [](const auto& h) { return h.first.isNull(); });
    for (const auto& [context, handler] : handlers_) {
        // A copy by name: clang before 16 cannot capture a structured binding.
        QMetaObject::invokeMethod(
            context.data(),
            [this, handler = handler, run = run_] {
                if (run == run_) handler();
            },
            Qt::QueuedConnection);
    }
}

void TickTimer::add_skipped(std::uint64_t ticks) {
    if (ticks == 0) return;
    skipped_ += ticks;
    if (skip_listener_) skip_listener_(ticks);
}

std::optional<TickTimer::Sending> TickTimer::begin_tick(bool wait_for_line) {
    if (!on_) return std::nullopt;
    if (sending() || (wait_for_line && line_busy_ && line_busy_())) {
        count_skipped();
        return std::nullopt;
    }
    return std::optional<Sending>(std::in_place, *this);
}

// Ticks that fell due since the timer's last event and will now never come.
void TickTimer::settle() {
    if (!on_ || interval_ <= 0 || !ticking()) return;
    const auto now = clock_.now();
    if (now >= due_)
        add_skipped(static_cast<std::uint64_t>((now - due_) / std::chrono::milliseconds(interval_)));
}

void TickTimer::set_interval(int ms) {
    if (ms == interval_) return;
    settle();
    interval_ = ms;
    if (on_) apply();
}

void TickTimer::switch_on() {
    if (on_) return;
    on_ = true;
    skipped_ = 0;
    apply();
}

void TickTimer::switch_off() {
    settle();
    on_ = false;
    apply();
}

}  // namespace snake
