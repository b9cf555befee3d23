#pragma once
// The sine gait of the sine window: modules 0 .. module_count-1 (servo
// channels of the same numbers) each follow a sine of their own amplitude,
// phase and offset, over a period counted in ticks that all modules share.
// "Start" checks and stores the typed values, prepares the servos and starts
// the window's timer; every tick sends one pulse width per module.
#include "gait/gait_timer.h"

#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>

namespace snake {

// Pulse width of one module at tick, truncated toward zero. The sine uses
// 3.1416 for pi, so a peak comes out one unit short and the wave drifts very
// slowly over many periods.
int sine_width(double amplitude, double phase, double offset, double period, std::int32_t tick);

class SineGait {
public:
    static constexpr int kMaxModules = 9;
    static constexpr int kTimer1IntervalMs = 100;  // until Start sets another

    explicit SineGait(QTimer& timer1);
    SineGait(const SineGait&) = delete;
    SineGait& operator=(const SineGait&) = delete;

    // Accepted parameters, per module; each is stored as soon as its field
    // has been found valid, also when Start is rejected at a later field.
    double amplitude[kMaxModules]{};
    double phase[kMaxModules]{};
    double offset[kMaxModules]{};
    double period = 0;
    std::int32_t sine_tick = 0;
    int module_count = 0;  // set by the window; read by Start and by every tick

    // Start. param_text(9 * column + row) is the text of a module's field:
    // column 0 amplitude, 1 phase, 2 offset.
    void Button2Click(const std::function<QString(int)>& param_text, const QString& timer_text,
                      const QString& period_text);
    void SineTick(std::int32_t tick);
    void stop();  // Stop, Cancel and closing the window
    void Timer1Timer();

    bool running() const { return timer_.is_on(); }
    int interval() const { return timer_.interval(); }

private:
    int driven_modules() const;

    GaitTimer timer_;
    bool tick_busy_ = false;
};

}  // namespace snake
