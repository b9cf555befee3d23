#pragma once
// The gaits as the gait lab runs them: the console's own senders (the
// drive, the sine gait, the script runner) on a LabConsole, so that every
// frame goes out at the moment, in the order and with the width the console
// would send it. Each knows how long one of its cycles lasts.
#include "console/script_program.h"
#include "drive/drive_motion.h"
#include "gait/sine_gait.h"
#include "gait/undulation.h"
#include "gait_lab/lab_console.h"
#include "profile/robot_profile.h"

#include <memory>
#include <optional>
#include <string>

namespace snake::lab {

class LabGait {
public:
    virtual ~LabGait() = default;
    // Lets the gait send everything it sends up to and including time t
    // (seconds since its start).
    void run_until(double t) { lab_.run_until(t); }
    // Where its frames go, and the console that sends them.
    ModelledLine& line() { return lab_.line(); }
    LabConsole& lab() { return lab_; }
    // The time after which the gait repeats itself.
    virtual double cycle_s() const = 0;
    // The gait has nothing more to send (a script that ended).
    virtual bool ended() const { return false; }
    // Bytes a second the gait needs the line to carry to be run as it is
    // meant; 0 for a gait that waits for the line instead (a script takes
    // its next step only once the line is free).
    virtual double asked_bytes_per_s() const { return 0; }
    // How long the gait takes from its start to run as it will go on
    // running (the drive's slew limits, a script's rows before its loop);
    // 0 for one that runs so at once.
    virtual double settle_s() const { return 0; }
    // The way the gait means the body to go: along its axis (undulation,
    // the speed counts toward the head) or across it (sidewinding and
    // rolling, the speed is how far the centre went, whichever way).
    virtual bool travels_along_body() const { return true; }

    // Records the line to record_file (none when empty), then starts the
    // gait as the operator's Start does, at time 0. False, with *error
    // saying why (the console's own words where it refused the start).
    bool begin(const std::string& record_file, std::string* error);

protected:
    explicit LabGait(const RobotProfile& profile) : lab_(profile) {}
    // False when the console refused the start.
    virtual bool start() = 0;

    LabConsole lab_;
};

// The undulation draws its wave from a round of widths at least this often
// a cycle; fewer, and the joints no longer follow a wave.
inline constexpr double kLeastRoundsPerCycle = 4;

// The Drive window's gait, run by the console's Drive: the servos
// prepared, then ticks as fast as the line carries their frames, each
// sending the modules whose width changed. Speed 1/period cycles a second
// (a negative period runs the wave from tail to head); the family,
// amplitude, pitch amplitude, lag and turn as wished; the drive's slew
// limits bring them in from rest. It asks the line for
// kLeastRoundsPerCycle rounds a cycle.
struct UndulationSettings {
    int modules = 9;
    Undulation wave{30, 40, 0};
    double period_s = 2;
    GaitFamily family = GaitFamily::Undulation;
    double pitch_amplitude_deg = DriveTargets{}.pitch_amplitude_deg;
};
std::unique_ptr<LabGait> make_undulation_gait(const UndulationSettings& settings, std::string* error,
                                              const RobotProfile& profile = {});
// The same for the drive's own wishes, as the Drive window and --drive give
// them (a saved gait's targets): its cycle lasts 1/speed seconds. Empty, with
// *error, for a module count the drive does not move or a speed of 0.
std::unique_ptr<LabGait> make_drive_gait(int modules, const DriveTargets& targets, std::string* error,
                                         const RobotProfile& profile = {});

// The sine window's gait from its saved table, run by the console's sine
// gait: the servos prepared, tick 0 at once, then a tick every Timer
// milliseconds, skipped while the line still carries the last one (which
// stretches its period: it asks the line for every tick's round). Empty,
// with *error giving the console's own words, when Start refuses the table.
std::unique_ptr<LabGait> make_sine_gait(const SineInputs& table, std::string* error,
                                        const RobotProfile& profile = {});

// A loaded script played by the console's runner as Auto plays it. Its
// cycle is the time between two steps after which the script stands in the
// same state (row, loop and pace). Empty, with *error, for a script that
// never repeats itself or goes round without sending.
std::unique_ptr<LabGait> make_script_gait(const ScriptProgram& program, std::string* error,
                                          const RobotProfile& profile = {},
                                          const ScriptListing& listing = {});

}  // namespace snake::lab
