#include "gait/wave_gait.h"

#include "console/dispatch.h"
#include "console/tick_guard.h"
#include "gait/gait_counter.h"

namespace snake {

std::int32_t gait_tick = 0;

namespace {

constexpr int kJoints = 3;
constexpr double kDrShifts[kJoints] = {0.0, 2.5, 7.5};
constexpr double kPaShifts[kJoints] = {-2.5, 0.0, 2.5};

// Position on the 20-unit waveform. Only ten positions per joint are used:
// the remainder is taken by 10, and only a negative shift wraps by 20.
double wave_position(std::int32_t tick, double shift) {
    int r = tick % 10;
    if (r < 0) r += 10;  // a wrapped counter still lands on one of the ten rows
    double t = r + shift;
    if (t < 0) t += 20;
    return t;
}

void send_widths(std::int32_t tick, const double (&shifts)[kJoints],
               double (*wave)(std::int32_t, double)) {
    for (int channel = 0; channel < kJoints; ++channel) {
        dispatch(&CSnake::write_SW, channel, width_from_angle(wave(tick, shifts[channel])));
    }
}

}  // namespace

double triangle_wave(std::int32_t tick, double shift) {
    const double t = wave_position(tick, shift);
    if (t >= 10) return 90 - (t - 10) * 18;
    return 18 * t - 90;
}

double parabola_wave(std::int32_t tick, double shift) {
    const double t = wave_position(tick, shift);
    if (t >= 10) return ((t - 10) * 2) * (t - 20);
    return (2 * t) * (10 - t);
}

int width_from_angle(double degrees) {
    // 100/9 units per degree; truncation, not rounding (37.5 deg -> 1916).
    return static_cast<int>((degrees + 90) * 200 * (1.0 / 18) + 500);
}

void DrTick(std::int32_t tick) { send_widths(tick, kDrShifts, triangle_wave); }

void PaTick(std::int32_t tick) { send_widths(tick, kPaShifts, parabola_wave); }

void PrepareServos(int n) {
    link->write_SO();
    for (int i = 0; i < n; ++i) link->write_SE(i);
    link->write_SC();
}

WaveGait::WaveGait(QTimer& timer1) : timer1_(timer1) {
    timer1_.setTimerType(Qt::PreciseTimer);
    timer1_.setInterval(kTimer1IntervalMs);
}

void WaveGait::start(std::int32_t mode) {
    PrepareServos(kJoints);
    gait_mode = mode;
    // Already running: keep the rhythm, the new gait takes over at the next tick.
    if (!timer1_.isActive()) timer1_.start();
    send_tick(0);
}

void WaveGait::send_tick(std::int32_t tick) const {
    if (gait_mode == 1) {
        DrTick(tick);
    } else {
        PaTick(tick);
    }
}

void WaveGait::DR_butClick() { start(1); }

void WaveGait::PA_butClick() { start(2); }

void WaveGait::Button5Click() { timer1_.stop(); }

void WaveGait::Timer1Timer() {
    // A tick that falls due while the previous one still sends (reply wait,
    // message box) is dropped without counting, so nesting stays bounded and
    // the widths continue without a gap.
    TickGuard guard(tick_busy_);
    if (!guard.entered()) return;
    gait_tick = next_tick(gait_tick);
    send_tick(gait_tick);
}

}  // namespace snake
