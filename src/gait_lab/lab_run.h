#pragma once
// From the command line's options to a measured run: reads the gait's file,
// builds the gait and the robot, and runs the lab.
#include "gait_lab/gait_lab.h"
#include "gait_lab/lab_options.h"

#include <string>
#include <vector>

namespace snake::lab {

// False with *error saying what went wrong (a file that cannot be read or
// is no table or script, a gait or robot that cannot run).
bool run_from_options(const LabOptions& options, LabResult* result, std::string* error,
                      const CycleProgress& progress = {});

struct SweepRow {
    double value = 0;
    LabResult result;
};

// Told after every simulated cycle of every point: the point's index, how
// many there are, its value, and the cycles done of all the point's cycles.
using SweepProgress = std::function<void(int point, int points, double value, int done, int all)>;

// One run per value of the sweep; stops at the first that fails. A sweep
// without values, or with more than kMaxSweepPoints, fails.
bool run_sweep(const LabOptions& options, std::vector<SweepRow>* rows, std::string* error,
               const SweepProgress& progress = {});

// The sweep as text (one line per value) and as CSV, with a header line.
std::string sweep_table(const std::string& name, const std::vector<SweepRow>& rows);
std::string sweep_csv(const std::string& name, const std::vector<SweepRow>& rows);

}  // namespace snake::lab
