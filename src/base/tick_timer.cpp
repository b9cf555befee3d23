#include "base/tick_timer.h"

namespace snake {

TickTimer::TickTimer(int interval_ms) : interval_(interval_ms) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(interval_ms > 0 ? interval_ms : 0);
    // Connected first, so it runs before any handler is queued.
    QObject::connect(&timer_, &QTimer::timeout, [this] { fell_due(); });
}

void TickTimer::apply() {
    ++run_;
    if (on_ && interval_ > 0) {
        timer_.start(interval_);  // (re)starts the count now
        due_ = Clock::now() + std::chrono::milliseconds(interval_);
    } else {
        timer_.stop();
    }
}

// A timer whose event comes late (the event loop was held up) does not
// deliver the ticks it missed: it goes on from now. Those ticks fell due all
// the same and were not sent. Counted against the rhythm the run started
// with, so that the ticks sent and skipped add up to the ticks due.
void TickTimer::fell_due() {
    if (!on_ || interval_ <= 0) return;
    const auto now = Clock::now();
    const auto period = std::chrono::milliseconds(interval_);
    if (now >= due_ + period) {
        const auto missed = (now - due_) / period;
        skipped_ += static_cast<std::uint64_t>(missed);
        due_ += missed * period;
    }
    due_ += period;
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
    if (!on_ || interval_ <= 0 || !timer_.isActive()) return;
    const auto now = Clock::now();
    if (now >= due_)
        skipped_ += static_cast<std::uint64_t>((now - due_) / std::chrono::milliseconds(interval_));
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
