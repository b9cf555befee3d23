#pragma once
// From the command line's options to a measured run: reads the gait's file,
// builds the gait and the robot, and runs the lab.
#include "gait_lab/gait_lab.h"
#include "gait_lab/lab_options.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace snake::lab {

// False with *error saying what went wrong (a file that cannot be read or
// is no table or script, a gait or robot that cannot run).
bool run_from_options(const LabOptions& options, LabResult* result, std::string* error,
                      const CycleProgress& progress = {});

struct SweepRow {
    int point = 0;               // the place in the grid, from 0
    std::vector<double> values;  // the swept options' values, in the sweeps' order
    LabResult result;
};

// The swept options' values at a point of the grid (the first sweep varies
// slowest); empty for a point outside it.
std::vector<double> grid_values(const std::vector<Sweep>& sweeps, int point);
// The points a shard runs, in the grid's order; every point without one.
std::vector<int> shard_points(int points, const std::optional<Shard>& shard);
// What tells the runs of one grid from those of another: "6:" and a hash
// of every option that shapes a run (the gait, its files' names, the
// robot's profile and sizes, the floor, the cycles, the sweeps), never of
// --shard or the outputs. Shards of one command line share it.
std::string grid_identity(const LabOptions& options);

// Told after every simulated cycle of every point: the point's place among
// the points this run takes, how many it takes, the point's values, and
// the cycles done of all the point's cycles.
using SweepProgress =
    std::function<void(int nth, int count, const std::vector<double>& values, int done, int all)>;

// One run per point of the grid (of the shard's points with --shard);
// stops at the first that fails. A grid without points, or with more than
// kMaxSweepPoints, fails; a shard may have no points.
bool run_sweep(const LabOptions& options, std::vector<SweepRow>* rows, std::string* error,
               const SweepProgress& progress = {});

// The swept options' names, in the order given.
std::vector<std::string> sweep_names(const LabOptions& options);

// The sweep as text (one line per point, a column per swept option) and as
// CSV, with a header line: the point, the swept values, the results, and the
// grid's identity.
std::string sweep_table(const std::vector<std::string>& names, const std::vector<SweepRow>& rows);
std::string sweep_csv(const std::vector<std::string>& names, const std::string& grid,
                      const std::vector<SweepRow>& rows);
// The CSV's header line, without its newline.
std::string sweep_csv_header(const std::vector<std::string>& names);
// The results' columns, between the swept values and the grid.
inline constexpr const char* kSweepResultColumns =
    "speed_body_lengths_per_cycle,speed_mm_s,turn_deg_per_cycle,cost_of_transport,line_bytes_per_s,"
    "line_asked_bytes_per_s,line_overloaded,crosses_itself,travel_deg,slip_share,lifting_cost";

}  // namespace snake::lab
