#include "base/tick_timer.h"

namespace snake {

TickTimer::TickTimer(int interval_ms) : interval_(interval_ms) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(interval_ms > 0 ? interval_ms : 0);
}

void TickTimer::apply() {
    if (on_ && interval_ > 0) {
        timer_.start(interval_);  // (re)starts the count now
    } else {
        timer_.stop();
    }
}

void TickTimer::set_interval(int ms) {
    if (ms == interval_) return;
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
    on_ = false;
    apply();
}

}  // namespace snake
