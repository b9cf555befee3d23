#pragma once
// Runs a motion script without a window: loads it with the loader, connects,
// runs it with the runner at its own TIMER pace and prints the log (frames
// and replies, as the log window shows them with Debug ticked) on standard
// output, then the time it ran. Needs a QCoreApplication, no display.
#include "app/headless_session.h"

#include <QString>

namespace snake {

// 0 when the script ran to its end; 1 when it could not be loaded, the port
// could not be opened, a command failed or was refused, or the recording
// could not be written (the message on standard error).
int run_script_headless(const HeadlessLine& line, const QString& script);

}  // namespace snake
