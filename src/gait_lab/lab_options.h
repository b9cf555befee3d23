#pragma once
// The gait lab's command line: which gait, which robot and floor, how many
// cycles, and an optional sweep of numeric options (a grid when there are
// several, run whole or in shards that --merge joins) or search for the
// best undulation.
#include "gait_lab/gait_lab.h"
#include "profile/robot_profile.h"
#include "sim/snake_twin.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace snake::lab {

enum class GaitKind { Undulation, SineTable, Script };

// A numeric option and the values that keep a run bounded and its physics
// meaningful. The parser, the sweep, the help and the plot's axis all read
// them from here.
struct NumericRange {
    const char* name;  // as typed, without the dashes
    double lo, hi;     // inclusive
    const char* unit;  // "" for a count or a coefficient
    bool whole = false;
    bool magnitude = false;   // lo..hi bound the value without its sign (the period)
    bool undulation = false;  // an option of the undulation gait only

    bool holds(double v) const;
    std::string text() const;  // "0.2..60 s", "-60..-0.2 or 0.2..60 s"
};
std::span<const NumericRange> numeric_ranges();
// The range of an option (friction parts also as friction.forward, ...); null for none.
const NumericRange* numeric_range(const std::string& name);

// A sweep, and the grid of all sweeps together, has at most this many points.
inline constexpr int kMaxSweepPoints = 10000;

struct Sweep {
    std::string name;  // an option's name without its dashes, e.g. "amplitude"
    double from = 0, to = 0, step = 0;
    // from, from + step, ... up to and including to (within rounding).
    std::vector<double> values() const;
    // The i-th of them; never past to, however the steps round.
    double value(int i) const { return std::min(from + i * step, to); }
    // How many values; 0 when step is not positive or to < from; more than
    // kMaxSweepPoints stands for "too many" however many there are.
    int points() const;
};

// The grid's points: the product of the sweeps' points; more than
// kMaxSweepPoints stands for "too many", 0 for a sweep without values.
int grid_points(const std::vector<Sweep>& sweeps);

// --shard K/N: the K-th (from 1) of N interleaved parts of the grid, the
// points K-1, K-1+N, K-1+2N, ... in the grid's order.
inline constexpr int kMaxShards = 1000;
struct Shard {
    int index = 1, count = 1;
};

// What --optimise looks for: the most body lengths a second (how fast, as
// the operator means it), the most body lengths a cycle (the stride), the
// least cost of transport (work per weight and net distance) at a stride
// asked for, or the most degrees of turn a cycle. Speed and stride count
// progress the way the gait drives: backwards for a negative period.
enum class SearchGoal { Speed, Stride, Economy, Turn };

// What each goal is called on the command line and in what the lab prints,
// its unit, and which way is better.
struct GoalFacts {
    SearchGoal goal;
    const char* option;  // --optimise's word
    const char* name;
    const char* unit;
    bool lower_is_better;
};
inline constexpr GoalFacts kGoals[] = {
    {SearchGoal::Speed, "speed", "speed", "body lengths per second", false},
    {SearchGoal::Stride, "stride", "stride", "body lengths per cycle", false},
    {SearchGoal::Economy, "economy", "cost of transport", "", true},
    {SearchGoal::Turn, "turn", "turn", "degrees per cycle", false},
};
constexpr const GoalFacts& goal_facts(SearchGoal goal) {
    for (const GoalFacts& g : kGoals)
        if (g.goal == goal) return g;
    return kGoals[0];
}

// One undulation option searched between two bounds, lo < hi, both in the
// option's range (and, for the period, on one side of 0).
struct SearchBound {
    std::string name;
    double lo = 0, hi = 0;
};

// Below this speed, in body lengths per cycle, a gait does not move the
// snake: the lab's own noise on an even floor stays under it.
inline constexpr double kLeastMovingSpeed = 0.05;

struct Search {
    SearchGoal goal = SearchGoal::Speed;
    std::vector<SearchBound> over;  // in the order given
    int budget = 200;               // runs of the lab at most
    double at_least = 0.2;          // economy: body lengths per cycle the gait must reach
};
// The search's ranges without --over: amplitude, lag and period (and the
// turn for the turn goal: without it the wave goes straight; and the pitch
// amplitude for sidewinding, whose lifting wave it is).
std::vector<SearchBound> default_search_bounds(SearchGoal goal, GaitFamily family = GaitFamily::Undulation);

struct LabOptions {
    GaitKind gait = GaitKind::Undulation;
    UndulationSettings undulation;
    std::string sine_table_file;
    std::string script_file;
    sim::TwinParameters robot;
    // --robot's profile (the default robot without): the console sends the
    // gait through it and the twin reads the widths through its wiring.
    RobotProfile profile;
    // --modules or a profile; otherwise the robot has the modules the gait drives.
    bool robot_modules_given = false;
    int cycles = 10;
    // --sweep, in the order given: a grid of every combination of their
    // values, the first varying slowest.
    std::vector<Sweep> sweeps;
    std::optional<Shard> shard;
    // --merge: the shards' CSV files, joined into the whole grid's.
    std::vector<std::string> merge_files;
    // --optimise: the gait searched for over the undulation's options.
    std::optional<Search> search;
    std::string csv_file;
    std::string plot_file;
    // --record: the frames sent, with their simulated times, in the
    // console's recording format.
    std::string record_file;
    // --save-gait: the undulation and what the run measured, saved under
    // this name in the gaits folder.
    std::string save_gait;
    // --export-sna: the undulation as a motion script.
    std::string export_sna_file;
    // --replay: a recording of the line played through the twin instead of a gait.
    std::string replay_file;
    bool help = false;
    bool version = false;
};

// Empty, with *error naming the option, for a command line that does not
// make sense: an unknown option, a value missing or outside its range, an
// option or friction part given twice, files that would clash. `--help`
// sets help, `--version` version, and nothing else counts.
std::optional<LabOptions> parse_lab_options(const std::vector<std::string>& args, std::string* error);

// Sets the numeric option `name` (as typed on the command line, without
// dashes; the friction's parts as forward, backward, sideways) to value;
// "modules" is the robot's module count, which the undulation drives.
// False for a name that is no numeric option of the chosen gait. The range
// is not checked here.
bool set_numeric_option(LabOptions& options, const std::string& name, double value);
// The whole of text as a number (strtod's forms), never NaN; infinite
// only when asked for (a CSV's cost of transport of a snake that did not move).
std::optional<double> read_number(const std::string& text, bool infinite_too = false);
// The shortest text that reads back as v: 90.0000001 is not "90", and what
// a CSV holds is what was measured.
std::string exact_text(double v);

// Reads --robot's profile: the profile itself, and for the twin the link
// length, link mass, servo speed, wiring and module count. False with
// *error naming the file and the field.
bool read_robot_profile(const std::string& file, RobotProfile* profile, sim::TwinParameters* robot,
                        std::string* error);

// The --help text, ranges included.
std::string lab_usage();

}  // namespace snake::lab
