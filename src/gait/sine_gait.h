#pragma once
// The sine gait of the sine window: modules 0 .. n-1 (joints from the head,
// on the channels the robot profile maps them to) each follow a sine of their own amplitude, phase and
// offset, over a period counted in ticks that all modules share. start checks and stores the typed values,
// prepares the servos and switches on the console's sine timer; every tick sends one pulse width per module.
#include "console/console.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>

namespace snake {

// Pulse width of one module at tick, truncated toward zero. The sine uses
// 3.1416 for pi, so a peak comes out one unit short and the wave drifts very
// slowly over many periods.
int sine_width(double amplitude, double phase, double offset, double period, std::int32_t tick);

inline constexpr int kMaxSineModules = 9;

// Bytes per second the gait asks of the line: one 9-byte frame per module
// and tick. 0 when the interval gives no ticks.
double sine_line_demand(int modules, int interval_ms);

// What the operator typed, as typed: one text per module and column, the tick
// interval and the period, and how many modules to drive.
struct SineInputs {
    std::array<QString, kMaxSineModules> amplitude;
    std::array<QString, kMaxSineModules> phase;
    std::array<QString, kMaxSineModules> offset;
    QString timer;
    QString period;
    int module_count = 0;
};

// The sine window's start-up texts (amplitude 500, phase 0, offset 1500 for
// every module, period 20) for modules driven at the Timer text timer.
SineInputs designed_sine_inputs(int modules, const QString& timer);

class SineGait {
public:
    static constexpr int kMaxModules = kMaxSineModules;

    // Ticks of the console's sine timer run tick() while the gait lives.
    explicit SineGait(Console& console);
    SineGait(const SineGait&) = delete;
    SineGait& operator=(const SineGait&) = delete;

    // Checks the inputs in order and stores each value as soon as its field
    // has been found valid, also when a later field rejects the start. An
    // accepted start empties the log, prepares the servos, and sends tick 0.
    void start(const SineInputs& inputs);
    // Stop, Cancel and closing the window: halts the timer and discards what
    // has not gone out.
    void stop();
    // The next tick: one width per module. A tick due while the previous one
    // still sends, or while the line still carries it, is skipped without
    // counting.
    void tick();
    // One width per driven module for tick, in module order; ends at the
    // first command that fails.
    bool send_widths(std::int32_t tick);
    // Ticks skipped in the current run.
    std::uint64_t skipped_ticks() const { return console_.sine_timer().skipped_ticks(); }
    // Widths the robot profile held at a limit in the current run.
    std::uint64_t held_widths() const { return held_widths_; }

    // The modules driven from the next tick on; the window changes it with
    // its module count, also while the gait runs.
    void set_module_count(int n) { module_count_ = n; }
    int module_count() const { return module_count_; }

    // Accepted parameters.
    double amplitude(int module) const { return amplitude_[module]; }
    double phase(int module) const { return phase_[module]; }
    double offset(int module) const { return offset_[module]; }
    double period() const { return period_; }
    std::int32_t sine_tick() const { return sine_tick_; }
    void set_sine_tick(std::int32_t tick) { sine_tick_ = tick; }

    bool running() const;
    int interval() const;

private:
    int driven_modules() const;

    Console& console_;
    QObject tick_context_;  // ends the timer connection with the gait
    double amplitude_[kMaxModules]{};
    double phase_[kMaxModules]{};
    double offset_[kMaxModules]{};
    double period_ = 0;
    std::int32_t sine_tick_ = 0;
    int module_count_ = 0;
    std::uint64_t held_widths_ = 0;
};

}  // namespace snake
