/*
 * Turns parsed options into measured results, for one run or for a grid of them. A run picks its
 * gait by kind, building it from settings, a sine table or a script, then begins it, settles the
 * robot's module count and hands both to run_lab. A sweep repeats that for its share of the grid's
 * points, each with its own copy of the options, and collects rows that the table and CSV writers
 * format. Failures travel back as false or a null gait, with the text in *error.
 */
#include "gait_lab/lab_run.h"

#include "base/message.h"
#include "gait/sine_presets.h"
#include "profile/profile_file.h"
#include "script/script_loader.h"

#include <QCryptographicHash>

#include <cmath>
#include <cstdio>

namespace snake::lab {

namespace {

// A null return leaves the reason in *error. The reader's own reason is passed on as it stands,
// while a table that reads well but makes no gait gets the file's name put in front. *modules is
// set as soon as the table is read, so it can be set even when the gait then fails.
std::unique_ptr<LabGait> sine_gait_from_file(const std::string& file, const RobotProfile& profile,
                                             int* modules, std::string* error) {
    // The safe reader: a FIFO, a device or a missing file is refused at once,
    // named as what it is.
    QString why;
    const std::optional<SineInputs> table = read_sine_table(QString::fromStdString(file), &why);
    if (!table) {
        *error = why.toStdString();
        return nullptr;
    }
    *modules = table->module_count;
    std::string bad;
    auto gait = make_sine_gait(*table, &bad, profile);
    if (!gait) *error = file + ": " + bad;
    return gait;
}

std::unique_ptr<LabGait> script_gait_from_file(const std::string& file, const RobotProfile& profile,
                                               int* modules, std::string* error) {
    auto program = std::make_unique<ScriptProgram>();
    *program = {};
    // The loader tells the operator through the message function; here
    // whatever it says ends the run. A file that could not be read is told
    // by its reason, which names the file; the console's own heading for it
    // says less.
    std::string said;
    // The sink holds a reference to the local text, so the previous sink must be back in place
    // before this function returns. That is why it is restored straight after the load, ahead of
    // the checks that can return early. Several messages are joined with "; ".
    const MessageSink previous = set_message_sink([&](const OperatorMessage& m) {
        if (!said.empty()) said += "; ";
        said += m.text.trimmed().toStdString();
        if (!m.detail.isEmpty()) said += " (" + m.detail.toStdString() + ")";
    });
    ScriptListing listing;
    const ScriptLoad load = load_script(*program, QString::fromStdString(file), &listing);
    set_message_sink(previous);
    if (load.end == ScriptLoad::End::NotRead) {
        *error = load.error.toStdString();
        return nullptr;
    }
    // One message is enough to refuse the script, even if the load counts as whole.
    if (!said.empty() || !load.whole()) {
        *error = file + ": " + said;
        return nullptr;
    }
    // A script states no module count here, so it is taken from the highest first operand of its
    // OP_SW and OP_SE rows, counted from 0. Operands 0, 3 and 7 give 8 modules; a script without
    // such rows gives 0, which run_from_options raises to 1.
    int highest = -1;
    for (int row = 0; row < program->instruction_count; ++row)
        if (program->opcode[row] == OP_SW || program->opcode[row] == OP_SE)
            highest = std::max(highest, program->operand1[row]);
    *modules = highest + 1;
    std::string bad;
    auto gait = make_script_gait(*program, &bad, profile, listing);
    if (!gait) *error = file + ": " + bad;
    return gait;
}

}  // namespace

bool run_from_options(const LabOptions& options, LabResult* result, std::string* error,
                      const CycleProgress& progress) {
    // A copy, because the module count may still change to suit the gait while the options stay as
    // given.
    sim::TwinParameters robot = options.robot;
    std::unique_ptr<LabGait> gait;
    int gait_modules = robot.modules;
    switch (options.gait) {
    case GaitKind::Undulation: {
        UndulationSettings s = options.undulation;
        s.modules = robot.modules;
        // Written as a negated comparison so that a period that is not a number is refused along
        // with 0. A negative period passes: it marks the run as backward at the end.
        if (!(std::abs(s.period_s) > 0)) {
            *error = "the period must not be 0 seconds";
            return false;
        }
        gait = make_undulation_gait(s, error, options.profile);
        break;
    }
    case GaitKind::SineTable:
        gait = sine_gait_from_file(options.sine_table_file, options.profile, &gait_modules, error);
        break;
    case GaitKind::Script:
        gait = script_gait_from_file(options.script_file, options.profile, &gait_modules, error);
        break;
    }
    // Whichever branch failed has already filled *error.
    if (!gait) return false;
    if (!gait->begin(options.record_file, error)) {
        if (options.gait == GaitKind::SineTable) *error = options.sine_table_file + ": " + *error;
        return false;
    }
    // A module count given by the user stands, whatever the gait's file asks for. Otherwise the
    // robot takes the gait's count, at least 1. For undulation the two are the same number
    // already.
    if (!options.robot_modules_given) robot.modules = std::max(1, gait_modules);
    if (!run_lab(*gait, robot, options.cycles, result, error, progress)) return false;
    result->backward = options.gait == GaitKind::Undulation && options.undulation.period_s < 0;
    return true;
}

// Reads the point as a number with one digit per sweep, each digit's base being that sweep's count
// of values. With sweeps of 2 and 3 values, point 4 gives 4 % 3 = 1 for the last sweep, then 4 / 3
// = 1 and 1 % 2 = 1 for the first: the second value of both.
std::vector<double> grid_values(const std::vector<Sweep>& sweeps, int point) {
    const int points = grid_points(sweeps);
    if (point < 0 || point >= points || points > kMaxSweepPoints) return {};
    std::vector<double> values(sweeps.size());
    // The last sweep varies fastest: the point's digits, last first.
    for (std::size_t k = sweeps.size(); k-- > 0;) {
        const Sweep& s = sweeps[k];
        const int n = s.points();
        values[k] = s.value(point % n);
        point /= n;
    }
    return values;
}

// Deals the points out in turn, so shards with the same count never share a point and together
// cover the grid. Shard 2 of 3 over 8 points takes 1, 4 and 7. A shard whose index is above the
// number of points gets none. The count must be at least 1, or the loop would not advance.
std::vector<int> shard_points(int points, const std::optional<Shard>& shard) {
    std::vector<int> out;
    const int first = shard ? shard->index - 1 : 0, every = shard ? shard->count : 1;
    for (int p = first; p < points; p += every) out.push_back(p);
    return out;
}

// The text hashed here must name each option that shapes a run: one left out would let two
// different grids carry the same identity. Changing a label, the order or the number format
// changes the identity for the same command line. Undulation settings count even when the gait
// comes from a file.
std::string grid_identity(const LabOptions& o) {
    std::string text;
    char part[128];
    const auto add = [&](const char* name, double v) {
        // Seventeen significant digits tell any two different doubles apart, so close values do
        // not merge into one identity.
        std::snprintf(part, sizeof part, "%s=%.17g;", name, v);
        text += part;
    };
    add("gait", static_cast<int>(o.gait));
    add("amplitude", o.undulation.wave.amplitude_deg);
    add("lag", o.undulation.wave.lag_deg);
    add("period", o.undulation.period_s);
    add("turn", o.undulation.wave.turn_deg);
    add("family", static_cast<int>(o.undulation.family));
    add("pitch-amplitude", o.undulation.pitch_amplitude_deg);
    add("modules", o.robot.modules);
    add("modules-given", o.robot_modules_given);
    add("link-length", o.robot.link_length_mm);
    add("link-mass", o.robot.link_mass_g);
    add("servo-speed", o.robot.servo_speed_deg_s);
    add("servo-torque", o.robot.servo_torque_nm);
    add("forward", o.robot.friction.forward);
    add("backward", o.robot.friction.backward);
    add("sideways", o.robot.friction.sideways);
    add("cycles", o.cycles);
    text += "sine-table=" + o.sine_table_file + ";script=" + o.script_file + ";profile=";
    text += profile_json(o.profile).toStdString();
    for (const Sweep& s : o.sweeps) {
        std::snprintf(part, sizeof part, "sweep=%s:%.17g:%.17g:%.17g;", s.name.c_str(), s.from, s.to, s.step);
        text += part;
    }
    // Sixteen hex digits keep 64 bits of the hash, enough to tell grids apart while staying short
    // in each CSV row.
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return std::to_string(grid_points(o.sweeps)) + ":" + hash.toStdString();
}

std::vector<std::string> sweep_names(const LabOptions& options) {
    std::vector<std::string> names;
    for (const Sweep& s : options.sweeps) names.push_back(s.name);
    return names;
}

// On failure *rows keeps the points finished before the one that failed.
bool run_sweep(const LabOptions& options, std::vector<SweepRow>* rows, std::string* error,
               const SweepProgress& progress) {
    rows->clear();
    const int points = grid_points(options.sweeps);
    // The limit applies to the whole grid, not to the shard's part, so sharding does not make a
    // larger grid acceptable.
    if (points < 1 || points > kMaxSweepPoints) {
        *error = "--sweep gives no values, or more than " + std::to_string(kMaxSweepPoints);
        return false;
    }
    const std::vector<int> mine = shard_points(points, options.shard);
    const int count = static_cast<int>(mine.size());
    for (int nth = 0; nth < count; ++nth) {
        // The row carries its place in the whole grid rather than in the shard, so rows from
        // different shards can be put in order together.
        SweepRow row{mine[static_cast<std::size_t>(nth)],
                     grid_values(options.sweeps, mine[static_cast<std::size_t>(nth)]),
                     {}};
        // A fresh copy for each point, so no value set for one point carries over to the next.
        LabOptions o = options;
        std::string at;
        for (std::size_t k = 0; k < options.sweeps.size(); ++k) {
            const std::string& name = options.sweeps[k].name;
            if (!set_numeric_option(o, name, row.values[k])) {
                *error = "--sweep: cannot set " + name;
                return false;
            }
            char value[64];
            // Builds the prefix that tells which point failed, such as "amplitude = 30, lag = 60".
            std::snprintf(value, sizeof value, "%g", row.values[k]);
            at += (at.empty() ? "" : ", ") + name + " = " + value;
        }
        std::string why;
        CycleProgress cycles;
        // The callback refers to this pass's row, which is moved into *rows only after the run has
        // returned. Without a listener it stays empty.
        if (progress) cycles = [&](int done, int all) { progress(nth, count, row.values, done, all); };
        if (!run_from_options(o, &row.result, &why, cycles)) {
            *error = at + ": " + why;
            return false;
        }
        rows->push_back(std::move(row));
    }
    return true;
}

// The heading and the rows use the same field widths, 12 for a swept value and 22, 10, 18 and 8
// for the results; change them together or the columns drift.
std::string sweep_table(const std::vector<std::string>& names, const std::vector<SweepRow>& rows) {
    std::string out;
    char line[256];
    for (const std::string& name : names) {
        std::snprintf(line, sizeof line, "%12s  ", name.c_str());
        out += line;
    }
    std::snprintf(line, sizeof line, "%22s  %10s  %18s  %8s\n", "body lengths per cycle", "mm/s",
                  "degrees per cycle", "line");
    out += line;
    for (const SweepRow& r : rows) {
        for (const double v : r.values) {
            std::snprintf(line, sizeof line, "%12g  ", v);
            out += line;
        }
        std::snprintf(line, sizeof line, "%22.3f  %10.1f  %18.2f  %8s\n",
                      r.result.speed_body_lengths_per_cycle, r.result.speed_mm_s, r.result.turn_deg_per_cycle,
                      line_load(r.result).c_str());
        out += line;
    }
    return out;
}

std::string sweep_csv_header(const std::vector<std::string>& names) {
    std::string out = "point";
    for (const std::string& name : names) out += "," + name;
    return out + "," + kSweepResultColumns + ",grid";
}

// The order of the fields must follow kSweepResultColumns. That is why the two flags, written as 1
// or 0, stand between two groups of numbers.
std::string sweep_csv(const std::vector<std::string>& names, const std::string& grid,
                      const std::vector<SweepRow>& rows) {
    // Every figure as measured, so that shards merged print what the
    // whole run prints.
    std::string out = sweep_csv_header(names) + "\n";
    for (const SweepRow& r : rows) {
        out += std::to_string(r.point);
        for (const double v : r.values) out += "," + exact_text(v);
        for (const double v :
             {r.result.speed_body_lengths_per_cycle, r.result.speed_mm_s, r.result.turn_deg_per_cycle,
              r.result.cost_of_transport, r.result.line_bytes_per_s, r.result.line_asked_bytes_per_s})
            out += "," + exact_text(v);
        out += std::string(r.result.line_overloaded ? ",1" : ",0") + (r.result.crosses_itself ? ",1" : ",0");
        for (const double v : {r.result.travel_deg, r.result.slip_share, r.result.lifting_cost})
            out += "," + exact_text(v);
        out += "," + grid + "\n";
    }
    return out;
}

}  // namespace snake::lab
