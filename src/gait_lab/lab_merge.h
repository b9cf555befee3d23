#pragma once
// --merge: the CSV files of a grid's shards joined into the whole grid's
// CSV, byte for byte what the grid run on one machine writes. Refused,
// naming the file and the point, when a file is no sweep CSV, the files
// come from different grids, a point is given twice or points are missing.
#include "gait_lab/lab_run.h"

#include <string>
#include <vector>

namespace snake::lab {

struct MergedSweep {
    std::vector<std::string> names;  // the swept options, from the header
    std::string csv;                 // the whole grid's CSV
    std::vector<SweepRow> rows;      // read back, in the grid's order, for the table and the plot
};

// A shard's CSV holds at most this many bytes (10000 rows of a few sweeps
// take about 1.5 MB).
inline constexpr long long kMaxShardCsvBytes = 16LL << 20;

// False with *error naming the file (and the point) on a refusal.
bool merge_sweep_csvs(const std::vector<std::string>& files, MergedSweep* merged, std::string* error);

}  // namespace snake::lab
