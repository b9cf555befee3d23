#pragma once
// The gaits as the gait lab runs them: each sends its frames at the moments
// the console would send them, onto a modelled line, and knows how long one
// of its cycles lasts.
#include "console/script_program.h"
#include "gait/sine_gait.h"
#include "gait/undulation.h"
#include "gait_lab/lab_line.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace snake::lab {

class LabGait {
public:
    virtual ~LabGait() = default;
    // Sends everything the gait sends up to and including time t (seconds
    // since its start).
    virtual void run_until(double t, LabLine& line) = 0;
    // The time after which the gait repeats itself.
    virtual double cycle_s() const = 0;
    // The gait has nothing more to send (a script that ended).
    virtual bool ended() const { return false; }
    // Bytes a second the gait needs the line to carry to be run as it is
    // meant; 0 for a gait that waits for the line instead (a script takes
    // its next step only once the line is free).
    virtual double asked_bytes_per_s() const { return 0; }
};

// The undulation draws its wave from a round of widths at least this often
// a cycle; fewer, and the joints no longer follow a wave.
inline constexpr double kLeastRoundsPerCycle = 4;

// The drive's undulation: a round of widths for modules 0 .. n-1 at every
// tick of kTickMs, phase 2 pi t / period at the tick; a tick that finds the
// line still busy is skipped, as the console's gaits skip them. A negative
// period runs the phase backwards: the wave goes from tail to head. It asks
// the line for kLeastRoundsPerCycle rounds a cycle (at most one a tick).
struct UndulationSettings {
    int modules = 9;
    Undulation wave{30, 40, 0};
    double period_s = 2;
};
inline constexpr int kUndulationTickMs = 20;
std::unique_ptr<LabGait> make_undulation_gait(const UndulationSettings& settings);

// The sine window's gait from its saved table: the servos prepared, tick 0
// at once, then a tick every Timer milliseconds with one width per module
// (sine_width), skipped while the line still carries the last one (which
// stretches its period: it asks the line for every tick's round). Empty,
// with *error saying which field, when Start would refuse the table.
std::unique_ptr<LabGait> make_sine_gait(const SineInputs& table, std::string* error);

// A loaded script played as Auto plays it: one step every 300 ms until a
// TIMER row sets another pace (no less than 20 ms), a step's device row
// skipped while the line still carries the last one, control rows run within
// the step. Its cycle is the time between two passes through the row a
// backward jump returns to. Empty, with *error, for a script that never
// jumps back (it has no cycle) or goes round without sending.
std::unique_ptr<LabGait> make_script_gait(const ScriptProgram& program, std::string* error);

// One Auto step of the script from its pc: the device frame it sends (if
// any) and the interval a TIMER row set. The same rows as the console's
// runner; pure, for the lab and its tests.
struct ScriptStep {
    std::string frame;                // "" when the step sends nothing
    std::optional<int> interval_ms;   // the last TIMER row met
    bool stuck = false;               // control rows only, going round in circles
    std::vector<int> jumped_back_to;  // rows a GO or OD returned to, in order
};
ScriptStep step_script(ScriptProgram& program);
bool script_pc_on_row(const ScriptProgram& program);

// The frames as CSnake writes them.
std::string sw_frame(int channel, int width);

}  // namespace snake::lab
