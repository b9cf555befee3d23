/*
 * Keeps an undulation gait after its run, as a saved preset, an exported script or both. The
 * options are checked first, open then prepares the places to write to, and write fills them once
 * there is a result. Both outputs are built from the same preset, which lab_gait fills from the
 * options.
 */
#include "gait_lab/lab_saved_gait.h"

#include "gait_library/gait_script.h"

#include <QDir>
#include <QFileInfo>

namespace snake::lab {

// Empty text means nothing stands in the way, which includes the case where neither output was
// asked for.
std::string saved_gait_refusal(const LabOptions& o) {
    if (o.save_gait.empty() && o.export_sna_file.empty()) return {};
    if (!o.save_gait.empty()) {
        if (const auto why = gait_name_problem(QString::fromStdString(o.save_gait)))
            return "--save-gait: " + why->toStdString();
    }
    if (o.gait != GaitKind::Undulation) return "--save-gait and --export-sna take the undulation gait";
    if (!o.sweeps.empty()) return "--save-gait and --export-sna keep one run: give no --sweep";
    return {};
}

// Without a result the measured speeds and cost keep the preset's defaults; the settings are
// filled either way.
GaitPreset lab_gait(const LabOptions& o, const LabResult* result) {
    GaitPreset g;
    // The name to save under wins. With only an export, the file's name without its folder and
    // last suffix is used: "out/wave.one.sna" gives "wave.one".
    g.name = !o.save_gait.empty() ? QString::fromStdString(o.save_gait)
                                  : QFileInfo(QString::fromStdString(o.export_sna_file)).completeBaseName();
    g.modules = o.robot.modules;
    g.family = o.undulation.family;
    g.amplitude_deg = o.undulation.wave.amplitude_deg;
    g.pitch_amplitude_deg = o.undulation.pitch_amplitude_deg;
    g.lag_deg = o.undulation.wave.lag_deg;
    g.period_s = o.undulation.period_s;
    g.turn_deg = o.undulation.wave.turn_deg;
    g.robot = o.profile.name;
    g.friction = {o.robot.friction.forward, o.robot.friction.backward, o.robot.friction.sideways};
    if (result) {
        g.speed_bl_per_cycle = result->speed_body_lengths_per_cycle;
        g.speed_mm_s = result->speed_mm_s;
        g.cost_of_transport = result->cost_of_transport;
    }
    return g;
}

bool SavedGaitOutputs::open(const LabOptions& o, std::string* error) {
    if (!o.export_sna_file.empty()) {
        // A search's gait is known only after it.
        if (!o.search) {
            // Making the script once here refuses a gait that cannot be exported before its file
            // is opened. After a search the same check falls to write.
            if (const GaitScript script = gait_script(lab_gait(o), o.profile); !script.ok()) {
                *error = "--export-sna: " + script.error.toStdString();
                return false;
            }
        }
        if (!script_.open("--export-sna", o.export_sna_file, error)) return false;
    }
    // mkpath also succeeds when the folder is already there.
    if (!o.save_gait.empty() && !QDir().mkpath(gaits_folder())) {
        *error = "--save-gait: cannot create the folder " + gaits_folder().toStdString();
        return false;
    }
    return true;
}

// Reads the gait from the options, so after a search they must hold the values it found. The
// script goes first: if saving the preset then fails, the script has already been written. *note
// is set only when a preset was saved.
bool SavedGaitOutputs::write(const LabOptions& o, const LabResult& result, std::string* error,
                             std::string* note) {
    if (script_.is_open()) {
        const GaitScript script = gait_script(lab_gait(o), o.profile);
        if (!script.ok()) {
            *error = "--export-sna: " + script.error.toStdString();
            return false;
        }
        if (!script_.write(script.text, error)) return false;
    }
    if (o.save_gait.empty()) return true;
    const GaitPreset gait = lab_gait(o, &result);
    const QString path = gait_path(gait.name);
    // The lab is where a gait is tuned: saving it again under its name
    // replaces it (whole, by a rename), and says so.
    const bool existed = QFileInfo::exists(path);
    // Whether the file existed had to be asked before this call, since a successful save leaves
    // one there in both cases.
    if (const QString why = save_gait(gait, path); !why.isEmpty()) {
        *error = "--save-gait: cannot write " + path.toStdString() + ": " + why.toStdString();
        return false;
    }
    *note = (existed ? "replaced the saved gait " : "saved the gait ") + gait.name.toStdString() + " in " +
            path.toStdString();
    return true;
}

}  // namespace snake::lab
