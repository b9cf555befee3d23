#pragma once
// The one send-and-log sequence through which every servo command reaches the
// controller and the log, plus the console's process-wide state flags.
#include "console/log_window.h"
#include "link/csnake.h"

#include <type_traits>

namespace snake {

extern CSnake* link;           // the one link object, set at start-up
extern bool feedback;          // replies are appended to the log
extern bool disconnected;      // the last connection action was "Disconnect"
extern char log_text[128];     // the line being appended
extern LogWindow* log_window;  // the window that shows the log

void log_frame();
void log_reply();

// Sends one command, then logs its frame (Debug ticked) and its reply
// (feedback on), in this order and whatever the command's outcome.
template <typename... Params>
void dispatch(bool (CSnake::*command)(Params...), std::type_identity_t<Params>... args) {
    (link->*command)(args...);
    log_frame();
    if (feedback) log_reply();
}

// The feedback button: switches the controller's replies on or off.
void FEButClick();

}  // namespace snake
