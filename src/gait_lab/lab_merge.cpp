/*
 * Reads the CSV of each shard, checks it line by line and gathers its rows in a map keyed by grid
 * point. The first file sets the header and the first row found sets the grid text; everything
 * read later has to match both. Only when the points run from 0 to the last without a gap are the
 * swept values compared with the layout of a full grid. The merged CSV is then put together from
 * the original line texts, so no number is formatted anew, while the parsed values go into the
 * rows beside it.
 */
#include "gait_lab/lab_merge.h"

#include "base/safe_file.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

namespace snake::lab {

namespace {

// Splits at each comma and knows no quoting.
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, ',')) fields.push_back(field);
    // getline yields nothing after a trailing comma, so "a,b," would give two fields; the empty
    // third is added here to keep the column count true.
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    return fields;
}

std::optional<double> number(const std::string& text) { return read_number(text, true); }

// The swept options of a sweep CSV's header, in order; nothing when the
// line is no such header.
std::optional<std::vector<std::string>> header_names(const std::string& header) {
    const std::vector<std::string> fields = fields_of(header);
    const std::vector<std::string> results = fields_of(kSweepResultColumns);
    // The columns that stand in every sweep header: point, the results and grid. With two swept
    // options a header has fixed + 2 fields, the options at 1 and 2 and the results from 3 on.
    const std::size_t fixed = 1 + results.size() + 1;
    // The size is tested first, so front() and back() are not reached for an empty line, and at
    // least one swept option is required.
    if (fields.size() < fixed + 1 || fields.front() != "point" || fields.back() != "grid")
        return std::nullopt;
    const std::size_t swept = fields.size() - fixed;
    for (std::size_t k = 0; k < results.size(); ++k)
        if (fields[1 + swept + k] != results[k]) return std::nullopt;
    std::vector<std::string> names(fields.begin() + 1, fields.begin() + 1 + static_cast<long>(swept));
    for (const std::string& name : names)
        if (!numeric_range(name)) return std::nullopt;
    return names;
}

// "6:..." -> 6; 0 for no grid.
int grid_size(const std::string& grid) {
    const std::size_t colon = grid.find(':');
    // At most five digits may stand before the colon, which keeps stoi from overflowing, and
    // something must follow it: "6:" gives 0.
    if (colon == std::string::npos || colon == 0 || colon > 5 || colon + 1 == grid.size()) return 0;
    const std::string count = grid.substr(0, colon);
    if (count.find_first_not_of("0123456789") != std::string::npos) return 0;
    const int n = std::stoi(count);
    return n >= 1 && n <= kMaxSweepPoints ? n : 0;
}

// A row as read, with its raw text for the merged CSV and its file and line for the messages.
struct Row {
    std::string line;
    std::string file;
    std::size_t line_number = 0;
    SweepRow row;
};

// The swept values are the grid's: each option's values, ascending as its
// sweep runs, laid out with the first sweep varying slowest, so that each
// value of an option stands at as many points as every other. A value
// changed by hand in a shard breaks the pattern. Empty, or why not.
std::string off_the_grid(const std::vector<std::string>& names, const std::map<int, Row>& rows, int points) {
    // The refusal that points the operator to the row and option that broke the pattern.
    const auto changed = [&](const Row& row, std::size_t k) {
        return row.file + " line " + std::to_string(row.line_number) + " has " + names[k] + " = " +
               exact_text(row.row.values[k]) + " at point " + std::to_string(row.row.point) +
               ", which does not fit the grid: a swept value was changed";
    };
    const std::size_t swept = names.size();
    std::vector<std::map<double, int>> counts(swept);  // each option's values, and at how many points
    long long product = 1;
    for (std::size_t k = 0; k < swept; ++k) {
        for (const auto& [point, row] : rows) ++counts[k][row.row.values[k]];
        product *= static_cast<long long>(counts[k].size());
    }
    // In a grid of 2 by 3 values the first option has each value at 3 points. One altered cell
    // gives it three values at 3, 2 and 1 points, the product becomes 9 instead of 6, and the
    // value that stands once leads to its row.
    if (product != points) {
        // A value of its own: the rarest value of an option whose values
        // are not equally often.
        for (std::size_t k = 0; k < swept; ++k) {
            const auto [fewest, most] =
                std::minmax_element(counts[k].begin(), counts[k].end(),
                                    [](const auto& a, const auto& b) { return a.second < b.second; });
            // An option whose values are all equally frequent gives no hint which row is odd, so
            // the next one is tried.
            if (fewest->second == most->second) continue;
            for (const auto& [point, row] : rows)
                if (counts[k][row.row.values[k]] == fewest->second) return changed(row, k);
        }
        return "the shards' swept values make no grid of " + std::to_string(points) +
               " points: a swept value was changed";
    }
    std::vector<std::vector<double>> levels(swept);
    for (std::size_t k = 0; k < swept; ++k)
        for (const auto& [value, n] : counts[k]) levels[k].push_back(value);
    std::vector<int> stride(swept, 1);
    // The last option changes at every point and each earlier one after a full round of those
    // behind it. For 3 and 2 values the strides are 2 and 1, so point 5 takes level 5 / 2 % 3 = 2
    // of the first and 5 / 1 % 2 = 1 of the second.
    for (std::size_t k = swept; k-- > 1;) stride[k - 1] = stride[k] * static_cast<int>(levels[k].size());
    // Catches what the product cannot, such as two values exchanged between rows. Exact comparison
    // of doubles works because the levels were taken from these same rows.
    for (const auto& [point, row] : rows)
        for (std::size_t k = 0; k < swept; ++k)
            if (row.row.values[k] !=
                levels[k][static_cast<std::size_t>(point / stride[k]) % levels[k].size()])
                return changed(row, k);
    return {};
}

}  // namespace

// Both pointers must be valid. A refusal may leave the names filled in, but csv and rows stay
// empty until every check has passed.
bool merge_sweep_csvs(const std::vector<std::string>& files, MergedSweep* merged, std::string* error) {
    *merged = {};
    if (files.empty()) {
        *error = "--merge needs the shards' CSV files";
        return false;
    }
    std::string header, header_file, grid, grid_file;
    std::map<int, Row> rows;
    for (const std::string& file : files) {
        const FileRead read = read_operator_file(QString::fromStdString(file), kMaxShardCsvBytes);
        if (!read.ok()) {
            *error = read.error.toStdString();
            return false;
        }
        const std::string text = read.bytes.toStdString();
        const auto foreign = [&](const std::string& why) {
            *error = file + " is no snake-gait-lab sweep CSV: " + why;
            return false;
        };
        // A file cut off in mid-line is refused here. It also ensures at least one line, which
        // lines.front() below relies on.
        if (text.empty() || text.back() != '\n') return foreign("it does not end with a whole line");
        std::vector<std::string> lines;
        std::stringstream stream(text);
        for (std::string line; std::getline(stream, line);) lines.push_back(line);
        const auto names = header_names(lines.front());
        if (!names)
            return foreign(
                "its first line is not the header of one (point, the swept options, speed, ..., grid)");
        if (header.empty()) {
            header = lines.front(), header_file = file;
            merged->names = *names;
        } else if (lines.front() != header) {
            *error = file + " and " + header_file +
                     " have different columns: shards of different sweeps (\"" + lines.front() + "\" and \"" +
                     header + "\")";
            return false;
        }
        const std::size_t columns = fields_of(header).size();
        for (std::size_t n = 1; n < lines.size(); ++n) {
            const std::string at = file + " line " + std::to_string(n + 1);
            const std::vector<std::string> f = fields_of(lines[n]);
            if (f.size() != columns)
                return foreign("line " + std::to_string(n + 1) + " has " + std::to_string(f.size()) +
                               " fields, not " + std::to_string(columns));
            const std::string& row_grid = f.back();
            const int size = grid_size(row_grid);
            if (size == 0) return foreign("line " + std::to_string(n + 1) + " names no grid");
            // A file with only a header sets no grid and passes; its points, if it should have had
            // some, show up as missing.
            if (grid.empty()) {
                grid = row_grid, grid_file = file;
            } else if (row_grid != grid) {
                *error = at + " is from another grid than " + grid_file + " (" + row_grid + ", not " + grid +
                         "): other sweeps or other options";
                return false;
            }
            // Written as the lab writes it, or the merged rows would not be the grid's.
            const bool digits = !f[0].empty() && f[0].size() <= 5 &&
                                f[0].find_first_not_of("0123456789") == std::string::npos &&
                                (f[0] == "0" || f[0][0] != '0');
            // Leading zeros are refused, so "7" is a point and "07" is not. In a grid of 6 the
            // points 0 to 5 are accepted.
            const auto point = digits ? number(f[0]) : std::nullopt;
            if (!point || *point >= size)
                return foreign("line " + std::to_string(n + 1) + " has no point of the grid's " +
                               std::to_string(size) + ", but '" + f[0] + "'");
            Row row{lines[n], file, n + 1, {}};
            row.row.point = static_cast<int>(*point);
            std::vector<double> v;
            // Leaves out the point and the grid text; v then holds the swept values followed by
            // the results.
            for (std::size_t k = 1; k + 1 < f.size(); ++k) {
                const auto x = number(f[k]);
                if (!x) return foreign("line " + std::to_string(n + 1) + " has '" + f[k] + "' for a number");
                v.push_back(*x);
            }
            const std::size_t swept = merged->names.size();
            row.row.values.assign(v.begin(), v.begin() + static_cast<long>(swept));
            LabResult& r = row.row.result;
            // The offsets follow the column order of kSweepResultColumns, so a column moved or
            // inserted there has to be moved here too.
            r.speed_body_lengths_per_cycle = v[swept];
            r.speed_mm_s = v[swept + 1];
            r.turn_deg_per_cycle = v[swept + 2];
            r.cost_of_transport = v[swept + 3];
            r.line_bytes_per_s = v[swept + 4];
            r.line_asked_bytes_per_s = v[swept + 5];
            r.line_overloaded = v[swept + 6] != 0;
            r.crosses_itself = v[swept + 7] != 0;
            r.travel_deg = v[swept + 8];
            r.slip_share = v[swept + 9];
            r.lifting_cost = v[swept + 10];
            // emplace keeps the row already stored under a point, so the message can name the file
            // that gave it first.
            const auto [it, added] = rows.emplace(row.row.point, std::move(row));
            if (!added) {
                *error = "point " + f[0] + " is given twice (in " + it->second.file + " and in " + file +
                         "): give each shard once";
                return false;
            }
        }
    }
    if (grid.empty()) {
        *error = "the files hold no points, only headers: give the shards that ran";
        return false;
    }
    const int points = grid_size(grid);
    std::vector<int> missing;
    for (int p = 0; p < points; ++p)
        if (!rows.contains(p)) missing.push_back(p);
    if (!missing.empty()) {
        std::string which;
        // Names the first ten missing points only; with twelve missing the list ends in ", ...".
        for (std::size_t k = 0; k < missing.size() && k < 10; ++k)
            which += (k ? ", " : "") + std::to_string(missing[k]);
        if (missing.size() > 10) which += ", ...";
        *error = std::to_string(missing.size()) + " of the grid's " + std::to_string(points) +
                 " points are missing (" + which + "): give every shard";
        return false;
    }
    // Has to come after the search for missing points, since the pattern can be judged only on a
    // complete set of rows.
    if (const std::string why = off_the_grid(merged->names, rows, points); !why.empty()) {
        *error = why;
        return false;
    }
    merged->csv = header + "\n";
    // The map runs in ascending order of point, so the order in which the files were given does
    // not matter.
    for (auto& [point, row] : rows) {
        merged->csv += row.line + "\n";
        merged->rows.push_back(std::move(row.row));
    }
    return true;
}

}  // namespace snake::lab
