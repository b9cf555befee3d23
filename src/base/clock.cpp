/*
 * Supplies two kinds of alarm behind one interface: one rings from Qt's event loop through a
 * single-shot QTimer, the other only while advance_to runs. The virtual clock holds raw pointers
 * to alarms that its callers own, so each side tells the other when it goes: an alarm's destructor
 * takes it off the list, and the clock's destructor clears the alarms' back pointers.
 */
#include "base/clock.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace snake {

namespace {

class QtAlarm final : public Alarm {
public:
    explicit QtAlarm(std::function<void()> ring) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [ring = std::move(ring)] { ring(); });
    }
    void start(duration after) override {
        // Rounded up so the timer is not asked to ring early: 1.2 ms becomes 2 ms, where a plain
        // cast would give 1.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(after).count();
        // A negative delay becomes 0, and the cap of 24 hours (86,400,000 ms) keeps the count
        // within int.
        timer_.start(int(std::clamp<long long>(ms, 0, 24LL * 3600 * 1000)));
    }
    void stop() override { timer_.stop(); }
    bool active() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

}  // namespace

std::unique_ptr<Alarm> SteadyClock::alarm(std::function<void()> ring) {
    return std::make_unique<QtAlarm>(std::move(ring));
}

Clock& steady_clock() {
    static SteadyClock clock;
    return clock;
}

class VirtualClock::VirtualAlarm final : public Alarm {
public:
    VirtualAlarm(VirtualClock& clock, std::function<void()> ring) : clock_(&clock), ring_(std::move(ring)) {}
    ~VirtualAlarm() override {
        if (clock_) clock_->forget(this);
    }
    void start(duration after) override {
        if (!clock_) return;
        due_ = clock_->now_ + std::max(after, duration::zero());
        // A restart takes a new number too, so it goes behind alarms already waiting for the same
        // moment.
        order_ = clock_->next_order_++;
        active_ = true;
    }
    void stop() override { active_ = false; }
    bool active() const override { return active_; }

    VirtualClock* clock_;
    std::function<void()> ring_;
    time_point due_{};
    std::uint64_t order_ = 0;
    bool active_ = false;
};

VirtualClock::~VirtualClock() {
    for (VirtualAlarm* a : alarms_) a->clock_ = nullptr;
}

std::unique_ptr<Alarm> VirtualClock::alarm(std::function<void()> ring) {
    auto a = std::make_unique<VirtualAlarm>(*this, std::move(ring));
    alarms_.push_back(a.get());
    return a;
}

void VirtualClock::forget(VirtualAlarm* alarm) { std::erase(alarms_, alarm); }

VirtualClock::VirtualAlarm* VirtualClock::earliest() const {
    VirtualAlarm* first = nullptr;
    for (VirtualAlarm* a : alarms_)
        if (a->active_ &&
            (!first || a->due_ < first->due_ || (a->due_ == first->due_ && a->order_ < first->order_)))
            first = a;
    return first;
}

bool VirtualClock::next_due(time_point* at) const {
    const VirtualAlarm* first = earliest();
    if (!first) return false;
    *at = first->due_;
    return true;
}

void VirtualClock::advance_to(time_point t) {
    for (;;) {
        // What an alarm queued to the event loop (a tick handed on, a
        // deferred call) runs at the moment it was queued.
        QCoreApplication::sendPostedEvents();
        // Looked up afresh each round, since a ring or a posted event may start, stop or destroy
        // alarms. With alarms due at 10 and 20 ms and t at 15 ms, the first rings at 10 and the
        // clock then stands at 15.
        VirtualAlarm* first = earliest();
        if (!first || first->due_ > t) break;
        now_ = std::max(now_, first->due_);
        // Cleared before the ring, so that a ring which starts this alarm again leaves it active.
        first->active_ = false;
        // The alarm may be destroyed by its own ring: take a copy.
        const std::function<void()> ring = first->ring_;
        ring();
    }
    now_ = std::max(now_, t);
}

}  // namespace snake
