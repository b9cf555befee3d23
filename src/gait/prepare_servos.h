#pragma once
// The servo preparation every gait sends before its first tick.
#include "console/console.h"

namespace snake {

// Servos on, servo-enable for channels 0 .. n-1, centre all: not logged;
// results are ignored and a failure does not stop the sequence. A robot
// whose centres are trimmed, or whose limits leave out 1500, gets each
// driven channel's own centre instead of SC.
void prepare_servos(Console& console, int n);

}  // namespace snake
