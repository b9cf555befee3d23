#pragma once
// Drives the snake without a window: connects, starts the live drive with
// the given wishes, halts it after the given time and prints what it did.
// Needs a QCoreApplication, no display.
#include "app/headless_session.h"
#include "drive/drive_motion.h"
#include "gait_library/gait_preset.h"

#include <QString>

#include <optional>

namespace snake {

// What --drive asks for: a saved gait, the values named, or both.
struct DriveSettings {
    QString gait;  // gait=NAME, or empty
    // The values named; they override the gait's.
    std::optional<double> speed_cps, turn_deg, amplitude_deg, lag_deg, pitch_amplitude_deg;
    std::optional<GaitFamily> family;

    // The gait's wishes (the drive's defaults without one), then the values named.
    DriveTargets targets(const std::optional<GaitPreset>& gait = std::nullopt) const;
};

// "speed=0.5,turn=10,amplitude=30,lag=40,pitch=20,family=sidewinding,
// gait=crawl": any of them, in any order. Nothing, or why not, for a value
// that is not a number, outside its range, a family the drive does not
// know, a gait name that is no plain file name, a name the drive does not
// have or a name given twice.
std::optional<DriveSettings> parse_drive_settings(const QString& text, QString* why);

struct HeadlessDrive {
    HeadlessLine line;
    DriveSettings settings;
    int modules = 9;
    bool modules_given = false;  // else a gait's module count
    double seconds = 0;
};

// 0 when the drive ran for its time; 1 when the gait cannot be read, the
// port could not be opened, a command failed or the device went away (the
// message on standard error). Prints what it did, with the time it really
// drove.
int drive_headless(const HeadlessDrive& run);

}  // namespace snake
