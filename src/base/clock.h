#pragma once
// The time the console's line and its senders run on. The program runs on
// the steady clock and Qt's precise timers; the gait lab and tests run the
// very same senders on a VirtualClock that they advance themselves, as fast
// as the computer goes, and still see the moments the console would see.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace snake {

// One pending call back: at most one start outstanding, a new start
// replaces it. Rings from the event loop (or from VirtualClock::advance_to),
// never inside start.
class Alarm {
public:
    using duration = std::chrono::steady_clock::duration;
    virtual ~Alarm() = default;
    // Rings once, `after` from now; at once (on the next turn) for 0 or less.
    virtual void start(duration after) = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;
};

class Clock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    using duration = std::chrono::steady_clock::duration;
    virtual ~Clock() = default;
    virtual time_point now() const = 0;
    // An alarm calling ring, stopped when the returned object goes.
    virtual std::unique_ptr<Alarm> alarm(std::function<void()> ring) = 0;
};

// The steady clock with QTimer alarms (Qt::PreciseTimer).
class SteadyClock final : public Clock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    std::unique_ptr<Alarm> alarm(std::function<void()> ring) override;
};

// The steady clock every part shares unless it is given another; it keeps
// no state, so sharing it couples nothing.
Clock& steady_clock();

// Time that moves only when advance_to moves it: every alarm due on the
// way rings at its own moment, in the order of those moments (started
// first, rung first on a tie), and what it queues to the event loop runs
// before the clock moves on. It starts at time_point{} (0 s).
class VirtualClock final : public Clock {
public:
    VirtualClock() = default;
    ~VirtualClock() override;
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    time_point now() const override { return now_; }
    std::unique_ptr<Alarm> alarm(std::function<void()> ring) override;

    // Rings every alarm due up to t, then stands at t (never goes back).
    void advance_to(time_point t);
    void advance_by(duration d) { advance_to(now_ + d); }
    // The earliest moment an alarm is due, if one is.
    bool next_due(time_point* at) const;

    class VirtualAlarm;

private:
    friend class VirtualAlarm;
    void forget(VirtualAlarm* alarm);
    VirtualAlarm* earliest() const;

    time_point now_{};
    std::uint64_t next_order_ = 0;
    std::vector<VirtualAlarm*> alarms_;
};

}  // namespace snake
