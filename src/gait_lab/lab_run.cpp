#include "gait_lab/lab_run.h"

#include "base/message.h"
#include "gait/sine_presets.h"
#include "script/script_loader.h"

#include <QFile>

#include <cmath>
#include <cstdio>

namespace snake::lab {

namespace {

std::unique_ptr<LabGait> sine_gait_from_file(const std::string& file, int* modules, std::string* error) {
    QFile f(QString::fromStdString(file));
    constexpr qint64 kMaxTableBytes = 1024 * 1024;
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxTableBytes) {
        *error = "cannot read the sine table " + file;
        return nullptr;
    }
    QString why;
    const std::optional<SineInputs> table = sine_table_from_json(f.read(kMaxTableBytes), &why);
    if (!table) {
        *error = file + ": " + why.toStdString();
        return nullptr;
    }
    *modules = table->module_count;
    std::string bad;
    auto gait = make_sine_gait(*table, &bad);
    if (!gait) *error = file + ": " + bad;
    return gait;
}

std::unique_ptr<LabGait> script_gait_from_file(const std::string& file, int* modules, std::string* error) {
    auto program = std::make_unique<ScriptProgram>();
    *program = {};
    // The loader tells the operator through the message function; here
    // whatever it says ends the run.
    std::string said;
    const MessageSink previous = set_message_sink([&said](const OperatorMessage& m) {
        if (!said.empty()) said += "; ";
        said += m.text.trimmed().toStdString();
        if (!m.detail.isEmpty()) said += " (" + m.detail.toStdString() + ")";
    });
    load_script(*program, QString::fromStdString(file));
    set_message_sink(previous);
    if (!said.empty()) {
        *error = file + ": " + said;
        return nullptr;
    }
    int highest = -1;
    for (int row = 0; row < program->instruction_count; ++row)
        if (program->opcode[row] == OP_SW || program->opcode[row] == OP_SE)
            highest = std::max(highest, program->operand1[row]);
    *modules = highest + 1;
    std::string bad;
    auto gait = make_script_gait(*program, &bad);
    if (!gait) *error = file + ": " + bad;
    return gait;
}

}  // namespace

bool run_from_options(const LabOptions& options, LabResult* result, std::string* error) {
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
        gait = make_undulation_gait(s);
        break;
    }
    case GaitKind::SineTable:
        gait = sine_gait_from_file(options.sine_table_file, &gait_modules, error);
        break;
    case GaitKind::Script: gait = script_gait_from_file(options.script_file, &gait_modules, error); break;
    }
    if (!gait) return false;
    if (!options.robot_modules_given) robot.modules = std::max(1, gait_modules);
    return run_lab(*gait, robot, options.cycles, result, error);
}

bool run_sweep(const LabOptions& options, std::vector<SweepRow>* rows, std::string* error) {
    rows->clear();
    if (!options.sweep) return false;
    for (double v : options.sweep->values()) {
        LabOptions o = options;
        if (!set_numeric_option(o, options.sweep->name, v)) {
            *error = "--sweep: cannot set " + options.sweep->name;
            return false;
        }
        SweepRow row{v, {}};
        std::string why;
        if (!run_from_options(o, &row.result, &why)) {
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
                  "mm/s", "degrees per cycle", "B/s");
    out += line;
    for (const SweepRow& r : rows) {
        std::snprintf(line, sizeof line, "%12g  %22.3f  %10.1f  %18.2f  %8.0f\n", r.value,
                      r.result.speed_body_lengths_per_cycle, r.result.speed_mm_s, r.result.turn_deg_per_cycle,
                      r.result.line_bytes_per_s);
        out += line;
    }
    return out;
}

std::string sweep_csv(const std::string& name, const std::vector<SweepRow>& rows) {
    std::string out = name + ",speed_body_lengths_per_cycle,speed_mm_s,turn_deg_per_cycle,line_bytes_per_s\n";
    char line[256];
    for (const SweepRow& r : rows) {
        std::snprintf(line, sizeof line, "%g,%.6f,%.4f,%.4f,%.2f\n", r.value,
                      r.result.speed_body_lengths_per_cycle, r.result.speed_mm_s, r.result.turn_deg_per_cycle,
                      r.result.line_bytes_per_s);
        out += line;
    }
    return out;
}

}  // namespace snake::lab
