#pragma once
// The console's tick timers (script, wave gait, sine gait). An interval of 0
// (or less) means "no ticks": a QTimer at 0 would fire continuously, so it is
// never started at 0. Switching on, or setting an unchanged interval, keeps the
// running rhythm; a changed interval restarts the count from that moment.
// A run (from switching on to switching off) counts the ticks its owner had
// to skip, and the timer knows while its owner is sending on its behalf.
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

    // Ticks of this run that were skipped (a tick still in progress, or the
    // line still busy with the last tick's frames).
    void count_skipped() { ++skipped_; }
    std::uint64_t skipped_ticks() const { return skipped_; }

    // Marks the timer's owner as sending for it while alive (ticks, and a
    // start's first tick): a tick that finds it set is still in progress, so
    // the next one is skipped, and a failure stops the right timer.
    class Sending {
    public:
        explicit Sending(TickTimer& timer) : timer_(timer) { ++timer_.sending_; }
        ~Sending() { --timer_.sending_; }
        Sending(const Sending&) = delete;
        Sending& operator=(const Sending&) = delete;

    private:
        TickTimer& timer_;
    };
    bool sending() const { return sending_ > 0; }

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
    std::uint64_t skipped_ = 0;
    int sending_ = 0;
};

}  // namespace snake
