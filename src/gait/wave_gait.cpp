#include "gait/wave_gait.h"

#include "base/servo_facts.h"
#include "gait/gait_counter.h"
#include "gait/prepare_servos.h"

namespace snake {

namespace {

constexpr int kJoints = WaveGait::kJoints;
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
    return static_cast<int>(servo::width_for_angle(degrees));
}

WaveGait::WaveGait(Console& console) : console_(console) {
    console_.wave_timer().on_tick(&tick_context_, [this] { tick(); });
}

bool WaveGait::send_widths(WaveMode mode, std::int32_t tick) {
    const bool dr = mode == WaveMode::Dr;
    const double(&shifts)[kJoints] = dr ? kDrShifts : kPaShifts;
    for (int joint = 0; joint < kJoints; ++joint) {
        const std::optional<int> channel = console_.profile().channel_of_joint(joint);
        if (!channel) continue;  // this robot has no servo for that joint
        const double angle = dr ? triangle_wave(tick, shifts[joint]) : parabola_wave(tick, shifts[joint]);
        const WidthSent sent = console_.send_width(*channel, width_from_angle(angle), WidthSource::Computed);
        if (sent.held) ++held_widths_;
        if (!sent.ok) return false;
    }
    return true;
}

void WaveGait::start(WaveMode mode) {
    prepare_servos(console_, kJoints);
    mode_ = mode;
    held_widths_ = 0;
    TickTimer& timer = console_.wave_timer();
    timer.switch_on();
    // Tick 0 counts as a tick in progress: a timer tick that falls due while
    // it waits for replies is skipped, not sent in between.
    const TickTimer::Sending sending(timer);
    send_widths(mode_, 0);
}

void WaveGait::stop() {
    console_.wave_timer().switch_off();
    console_.link().discard_output();
}

void WaveGait::tick() {
    TickTimer& timer = console_.wave_timer();
    const auto sending = timer.begin_tick();
    if (!sending) return;
    const std::int32_t tick = next_tick(console_.gait_tick());
    console_.set_gait_tick(tick);
    send_widths(mode_, tick);
}

}  // namespace snake
