/*
 * Switching and interval changes meet in apply, so the QTimer runs only while on with a positive
 * interval.
 */
#include "gait/gait_timer.h"

namespace snake {

GaitTimer::GaitTimer(QTimer& timer) : timer_(timer), interval_(timer.interval()) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.stop();
}

void GaitTimer::apply() {
    if (on_ && interval_ > 0) {
        timer_.start(interval_);  // (re)starts the count now
    } else {
        timer_.stop();
    }
}

void GaitTimer::set_interval(int ms) {
    if (ms == interval_) return;
    interval_ = ms;
    // While off, the new interval is only stored, for switch_on to use.
    if (on_) apply();
}

void GaitTimer::switch_on() {
    if (on_) return;
    on_ = true;
    apply();
}

void GaitTimer::switch_off() {
    on_ = false;
    apply();
}

}  // namespace snake
