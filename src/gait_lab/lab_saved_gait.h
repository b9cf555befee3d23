#pragma once
// --save-gait and --export-sna: the undulation one run measured, saved as a
// gait the Drive runs again and written as a motion script for a controller
// without the console's drive.
#include "gait_lab/gait_lab.h"
#include "gait_lab/lab_options.h"
#include "gait_lab/lab_output.h"
#include "gait_library/gait_preset.h"

#include <string>

namespace snake::lab {

// Why the options cannot save or export a gait (a name that is no plain
// file name, a gait other than the undulation, a sweep), or empty.
std::string saved_gait_refusal(const LabOptions& options);

// The options' undulation, robot and floor as a gait called by --save-gait
// (else after the script's file), with what result measured when given.
GaitPreset lab_gait(const LabOptions& options, const LabResult* result = nullptr);

class SavedGaitOutputs {
public:
    // Before the run, so that what cannot be written is found before the
    // simulation: the script's file opened (and, when the options hold the
    // gait's values already, the script made to see that it can be), the
    // gaits folder made. False with *error.
    bool open(const LabOptions& options, std::string* error);
    // After the run, with the options it ran (a search's: those of its best
    // gait): the script written and the gait saved. *note says whether a
    // saved gait of the same name was replaced.
    bool write(const LabOptions& options, const LabResult& result, std::string* error, std::string* note);

private:
    // A script's file never written is removed when the outputs go.
    LabOutput script_;
};

}  // namespace snake::lab
