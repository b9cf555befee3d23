#pragma once
// The console's tick timers (script, wave gait, sine gait). An interval of 0
// (or less) means "no ticks": a QTimer at 0 would fire continuously, so it is
// never started at 0. Switching on, or setting an unchanged interval, keeps the
// running rhythm; a changed interval restarts the count from that moment.
#include <QObject>
#include <QTimer>

#include <utility>

namespace snake {

class TickTimer {
public:
    explicit TickTimer(int interval_ms);
    TickTimer(const TickTimer&) = delete;
    TickTimer& operator=(const TickTimer&) = delete;

    void set_interval(int ms);
    void switch_on();
    void switch_off();
    bool is_on() const { return on_; }
    int interval() const { return interval_; }

    // Calls handler on every tick, for as long as context lives.
    template <typename Handler>
    QMetaObject::Connection on_tick(const QObject* context, Handler&& handler) {
        return QObject::connect(&timer_, &QTimer::timeout, context, std::forward<Handler>(handler));
    }
    // The timer underneath, for looking at its rhythm.
    const QTimer& qtimer() const { return timer_; }

private:
    void apply();

    QTimer timer_;
    int interval_;
    bool on_ = false;
};

}  // namespace snake
