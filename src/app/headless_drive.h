#pragma once
// Drives the snake without a window: connects, starts the live drive with
// the given wishes, halts it after the given time and prints what it did.
// Needs a QCoreApplication, no display.
#include "app/headless_session.h"
#include "drive/drive_motion.h"

#include <QString>

#include <optional>

namespace snake {

// "speed=0.5,turn=10,amplitude=30,lag=40": any of the four, in any order;
// those not named keep their defaults. Nothing, or why not, for a value
// that is not a number, outside its range, a name the drive does not have or
// a name given twice.
std::optional<DriveTargets> parse_drive_settings(const QString& text, QString* why);

struct HeadlessDrive {
    HeadlessLine line;
    DriveTargets targets;
    int modules = 9;
    double seconds = 0;
};

// 0 when the drive ran for its time; 1 when the port could not be opened,
// a command failed or the device went away (the message on standard error).
// Prints what it did, with the time it really drove.
int drive_headless(const HeadlessDrive& run);

}  // namespace snake
