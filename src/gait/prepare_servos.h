#pragma once
// The servo preparation every gait sends before its first tick.
#include "link/csnake.h"

namespace snake {

// Servos on, servo-enable for channels 0 .. n-1, centre all: straight on the
// link, so nothing is logged; results are ignored and a failure does not
// stop the sequence.
void prepare_servos(CSnake& link, int n);

}  // namespace snake
