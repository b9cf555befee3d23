#pragma once
// The two wave gaits of the main window for a robot of three joints (servo
// channels 0, 1, 2): "Dr", a triangle wave, and "Pa", a parabola wave, one
// tick every 200 ms on the main window's Timer1, plus the servo preparation
// that every gait sends before its first tick.
#include <QTimer>
#include <cstdint>

namespace snake {

// The wave gaits' tick counter, shared by Dr and Pa and never reset by them.
extern std::int32_t gait_tick;

// Joint angle in degrees at tick for a joint shifted by shift wave units.
// Each joint runs through ten positions (tick mod 10) starting at its shift.
double triangle_wave(std::int32_t tick, double shift);  // -90 .. +90
double parabola_wave(std::int32_t tick, double shift);  // -50 .. +50

// Pulse width for an angle: -90 -> 500, 0 -> 1500, +90 -> 2500.
int width_from_angle(double degrees);

// One tick of a gait: a set-pulse-width frame for channels 0, 1, 2 in this
// order, each through dispatch before the next width is computed.
void DrTick(std::int32_t tick);
void PaTick(std::int32_t tick);

// Servos on, servo-enable for channels 0 .. n-1, centre all: straight on the
// link, so nothing is logged; results are ignored and a failure does not
// stop the sequence.
void PrepareServos(int n);

// The main window's gait buttons and Timer1. The window owns the timer and
// connects its timeout to Timer1Timer.
class WaveGait {
public:
    static constexpr int kTimer1IntervalMs = 200;

    explicit WaveGait(QTimer& timer1);
    WaveGait(const WaveGait&) = delete;
    WaveGait& operator=(const WaveGait&) = delete;

    std::int32_t gait_mode = 0;  // 1: Dr, 2: Pa; kept after Stop

    void DR_butClick();
    void PA_butClick();
    void Button5Click();  // Stop
    void Timer1Timer();

private:
    void start(std::int32_t mode);
    void send_tick(std::int32_t tick) const;  // the current gait's widths for tick

    QTimer& timer1_;
    bool tick_busy_ = false;
};

}  // namespace snake
