#pragma once
// The console's tick timers (script, wave gait, sine gait). An interval of 0
// (or less) means "no ticks": a timer at 0 would fire continuously, so it is
// never started at 0. Switching on, or setting an unchanged interval, keeps the
// running rhythm; a changed interval restarts the count from that moment.
// A run (from switching on to switching off) counts the ticks its owner had
// to skip, and the timer knows while its owner is sending on its behalf.
// The timer runs on the clock it is given: the steady clock in the program,
// a virtual one in the gait lab.
//
// Ticks reach their handler through the event queue, not from inside the
// timer's own event: a timer's event is never delivered again while its
// handler runs, so ticks that fell due while a tick's message box was open
// would be lost without a trace instead of counted as skipped.
#include "base/clock.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace snake {

class TickTimer {
public:
    explicit TickTimer(int interval_ms, Clock& clock = steady_clock());
    TickTimer(const TickTimer&) = delete;
    TickTimer& operator=(const TickTimer&) = delete;

    void set_interval(int ms);
    void switch_on();
    void switch_off();
    bool is_on() const { return on_; }
    int interval() const { return interval_; }
    // Ticks fall due: on, at an interval above 0.
    bool ticking() const { return alarm_->active(); }
    // Until the next tick falls due (0 when not ticking).
    Clock::duration remaining() const;

    // Ticks of this run that fell due and were not sent: a tick still in
    // progress, the line still busy with the last tick's frames, or the
    // program busy elsewhere when they fell due.
    void count_skipped() { add_skipped(1); }
    // Told of every skipped tick as it is counted.
    void set_skip_listener(std::function<void(std::uint64_t ticks)> listener) {
        skip_listener_ = std::move(listener);
    }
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

    // Whether the line still carries the frames of the last tick.
    void set_line_check(std::function<bool()> line_busy) { line_busy_ = std::move(line_busy); }

    // The start of every tick handler. Nothing when this tick is skipped: the
    // timer is off, or it is counted as skipped because a tick of this timer
    // is still in progress or (wait_for_line) the line is still busy.
    // Otherwise the tick is in progress for as long as the result is kept.
    std::optional<Sending> begin_tick(bool wait_for_line = true);

    // Calls handler on every tick, for as long as context lives. A tick
    // queued before the timer was switched off is not delivered.
    void on_tick(QObject* context, std::function<void()> handler) {
        handlers_.push_back({context, std::move(handler)});
    }

private:
    void apply();
    void fell_due();
    void settle();
    void arm();
    void add_skipped(std::uint64_t ticks);

    Clock& clock_;
    std::unique_ptr<Alarm> alarm_;
    int interval_;
    bool on_ = false;
    std::uint64_t skipped_ = 0;
    int sending_ = 0;
    std::uint64_t run_ = 0;    // counts (re)starts, so that stale queued ticks are known
    Clock::time_point due_{};  // when the next tick falls due
    std::function<bool()> line_busy_;
    std::function<void(std::uint64_t)> skip_listener_;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> handlers_;
};

}  // namespace snake
