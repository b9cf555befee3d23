#pragma once
// Runs a motion script without a window: loads it with the loader, connects,
// runs it with the runner at its own TIMER pace and prints the log (frames
// and replies, as the log window shows them with Debug ticked) on standard
// output. Needs a QCoreApplication, no display.
#include "profile/robot_profile.h"

#include <QString>

#include <cstdint>

namespace snake {

// 0 when the script ran to its end; 1 when it could not be loaded, the port
// could not be opened, a command failed or the recording could not be
// written (the message on standard error). record_limit: the recording's
// size bound in bytes.
int run_script_headless(const QString& script, const QString& port, int baud, bool feedback,
                        const QString& record, std::uint64_t record_limit, const RobotProfile& profile = {});

}  // namespace snake
