#include "gait_lab/lab_run.h"

#include "base/message.h"
#include "gait/sine_presets.h"
#include "script/script_loader.h"

#include <cmath>
#include <cstdio>

namespace snake::lab {

namespace {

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
    // whatever it says ends the run. A file that could not be read has its reason in the detail, which
    // names the file; the console's own heading for it says less.
    std::string said;
    bool named = false;
    const MessageSink previous = set_message_sink([&](const OperatorMessage& m) {
        if (!said.empty()) said += "; ";
        if (m.text == QLatin1String("No such File") && !m.detail.isEmpty()) {
            said += m.detail.toStdString();
            named = true;
            return;
        }
        said += m.text.trimmed().toStdString();
        if (!m.detail.isEmpty()) said += " (" + m.detail.toStdString() + ")";
    });
    load_script(*program, QString::fromStdString(file));
    set_message_sink(previous);
    if (!said.empty()) {
        *error = named ? said : file + ": " + said;
        return nullptr;
    }
    int highest = -1;
    for (int row = 0; row < program->instruction_count; ++row)
        if (program->opcode[row] == OP_SW || program->opcode[row] == OP_SE)
            highest = std::max(highest, program->operand1[row]);
    *modules = highest + 1;
    std::string bad;
    auto gait = make_script_gait(*program, &bad, profile);
    if (!gait) *error = file + ": " + bad;
    return gait;
}

}  // namespace

bool run_from_options(const LabOptions& options, LabResult* result, std::string* error,
                      const CycleProgress& progress) {
    sim::TwinParameters robot = options.robot;
    std::unique_ptr<LabGait> gait;
    int gait_modules = robot.modules;
    switch (options.gait) {
    case GaitKind::Undulation: {
        UndulationSettings s = options.undulation;
        s.modules = robot.modules;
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
    if (!gait) return false;
    if (!gait->begin(options.record_file, error)) {
        if (options.gait == GaitKind::SineTable) *error = options.sine_table_file + ": " + *error;
        return false;
    }
    if (!options.robot_modules_given) robot.modules = std::max(1, gait_modules);
    return run_lab(*gait, robot, options.cycles, result, error, progress);
}

bool run_sweep(const LabOptions& options, std::vector<SweepRow>* rows, std::string* error,
               const SweepProgress& progress) {
    rows->clear();
    if (!options.sweep) return false;
    const std::vector<double> values = options.sweep->values();
    if (values.empty()) {
        *error = "--sweep " + options.sweep->name + " gives no values, or more than " +
                 std::to_string(kMaxSweepPoints);
        return false;
    }
    const int points = static_cast<int>(values.size());
    for (int i = 0; i < points; ++i) {
        const double v = values[static_cast<std::size_t>(i)];
        LabOptions o = options;
        if (!set_numeric_option(o, options.sweep->name, v)) {
            *error = "--sweep: cannot set " + options.sweep->name;
            return false;
        }
        SweepRow row{v, {}};
        std::string why;
        CycleProgress cycles;
        if (progress) cycles = [&](int done, int all) { progress(i, points, v, done, all); };
        if (!run_from_options(o, &row.result, &why, cycles)) {
            char at[64];
            std::snprintf(at, sizeof at, "%g", v);
            *error = options.sweep->name + " = " + at + ": " + why;
            return false;
        }
        rows->push_back(std::move(row));
    }
    return true;
}

std::string sweep_table(const std::string& name, const std::vector<SweepRow>& rows) {
    std::string out;
    char line[256];
    std::snprintf(line, sizeof line, "%12s  %22s  %10s  %18s  %8s\n", name.c_str(), "body lengths per cycle",
                  "mm/s", "degrees per cycle", "line");
    out += line;
    for (const SweepRow& r : rows) {
        std::snprintf(line, sizeof line, "%12g  %22.3f  %10.1f  %18.2f  %8s\n", r.value,
                      r.result.speed_body_lengths_per_cycle, r.result.speed_mm_s, r.result.turn_deg_per_cycle,
                      line_load(r.result).c_str());
        out += line;
    }
    return out;
}

std::string sweep_csv(const std::string& name, const std::vector<SweepRow>& rows) {
    std::string out =
        name +
        ",speed_body_lengths_per_cycle,speed_mm_s,turn_deg_per_cycle,cost_of_transport,line_bytes_per_s,"
        "line_asked_bytes_per_s,line_overloaded\n";
    char line[256];
    for (const SweepRow& r : rows) {
        std::snprintf(line, sizeof line, "%g,%.6f,%.4f,%.4f,%.5g,%.2f,%.2f,%d\n", r.value,
                      r.result.speed_body_lengths_per_cycle, r.result.speed_mm_s, r.result.turn_deg_per_cycle,
                      r.result.cost_of_transport, r.result.line_bytes_per_s, r.result.line_asked_bytes_per_s,
                      r.result.line_overloaded ? 1 : 0);
        out += line;
    }
    return out;
}

}  // namespace snake::lab
