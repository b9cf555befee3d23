#pragma once
// A gait's tick timer over a QTimer that the window owns. An interval of 0
// (or less) means "no ticks": a QTimer at 0 would fire continuously, so it is
// never started at 0. Switching on or setting an unchanged interval keeps the
// running rhythm; a changed interval restarts the count from that moment.
#include <QTimer>

namespace snake {

class GaitTimer {
public:
    explicit GaitTimer(QTimer& timer);
    GaitTimer(const GaitTimer&) = delete;
    GaitTimer& operator=(const GaitTimer&) = delete;

    void set_interval(int ms);
    void switch_on();
    void switch_off();
    bool is_on() const { return on_; }
    int interval() const { return interval_; }

private:
    void apply();

    QTimer& timer_;
    int interval_;
    bool on_ = false;
};

}  // namespace snake
