#pragma once
// The gait lab's command line: which gait, which robot and floor, how many
// cycles, and an optional sweep of one numeric option.
#include "gait_lab/lab_gaits.h"
#include "sim/snake_twin.h"

#include <optional>
#include <string>
#include <vector>

namespace snake::lab {

enum class GaitKind { Undulation, SineTable, Script };

struct Sweep {
    std::string name;  // an option's name without its dashes, e.g. "amplitude"
    double from = 0, to = 0, step = 0;
    // from, from + step, ... up to and including to (within rounding).
    std::vector<double> values() const;
};

struct LabOptions {
    GaitKind gait = GaitKind::Undulation;
    UndulationSettings undulation;
    std::string sine_table_file;
    std::string script_file;
    sim::TwinParameters robot;
    // --modules or a profile; otherwise the robot has the modules the gait drives.
    bool robot_modules_given = false;
    int cycles = 10;
    std::optional<Sweep> sweep;
    std::string csv_file;
    std::string plot_file;
    bool help = false;
    bool version = false;
};

// Empty, with *error naming the option, for a command line that does not
// make sense; `--help` sets help, `--version` version, and nothing else counts.
std::optional<LabOptions> parse_lab_options(const std::vector<std::string>& args, std::string* error);

// Sets the numeric option `name` (as typed on the command line, without
// dashes; the friction's parts as forward, backward, sideways) to value;
// "modules" is the robot's module count, which the undulation drives.
// False for a name that is no numeric option of the chosen gait.
bool set_numeric_option(LabOptions& options, const std::string& name, double value);

// Reads --robot's profile: the link length, link mass and servo speed, and
// the module count. False with *error naming the file and the field.
bool read_robot_profile(const std::string& file, sim::TwinParameters* robot, std::string* error);

extern const char* const kLabUsage;

}  // namespace snake::lab
