#pragma once
// The two wave gaits of the main window for a robot of three joints (joints
// 0, 1, 2 on the channels the robot profile maps them to): "Dr", a triangle wave, and "Pa", a parabola wave,
// one tick every 200 ms on the console's wave timer.
#include "console/console.h"

#include <QObject>

#include <cstdint>

namespace snake {

// Joint angle in degrees at tick for a joint shifted by shift wave units.
// Each joint runs through ten positions (tick mod 10) starting at its shift.
double triangle_wave(std::int32_t tick, double shift);  // -90 .. +90
double parabola_wave(std::int32_t tick, double shift);  // -50 .. +50

// Pulse width for an angle: -90 -> 500, 0 -> 1500, +90 -> 2500.
int width_from_angle(double degrees);

enum class WaveMode { None, Dr, Pa };

class WaveGait {
public:
    static constexpr int kJoints = 3;

    // Ticks of the console's wave timer run tick() while the gait lives.
    explicit WaveGait(Console& console);
    WaveGait(const WaveGait&) = delete;
    WaveGait& operator=(const WaveGait&) = delete;

    // Prepares the servos, makes mode the running gait and sends its tick 0.
    // Already running: the timer keeps its rhythm and the new gait takes over
    // at the next tick.
    void start(WaveMode mode);
    // Halts the timer and discards what has not gone out; nothing is sent.
    void stop();
    // The next tick of the counter with the current gait's widths. A tick due
    // while the previous one's commands are still under way (queued,
    // awaiting replies, a message box open), or while the line still carries
    // its frames, is skipped and counted, so the line never queues more than
    // one tick.
    void tick();
    // Ticks skipped in the current run.
    std::uint64_t skipped_ticks() const { return console_.wave_timer().skipped_ticks(); }
    // Widths the robot profile held at a limit in the current run.
    std::uint64_t held_widths() const { return held_widths_; }

    // The last gait started; kept after stop.
    WaveMode mode() const { return mode_; }

    // One tick of a gait: a set-pulse-width frame for channels 0, 1, 2 in
    // this order, each placed by the robot profile and sent before the next
    // width is computed.
    // Ends at the first command that fails.
    bool send_widths(WaveMode mode, std::int32_t tick);

private:
    Console& console_;
    QObject tick_context_;  // ends the timer connection with the gait
    WaveMode mode_ = WaveMode::None;
    std::uint64_t held_widths_ = 0;
};

}  // namespace snake
