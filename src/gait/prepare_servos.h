#pragma once
// The servo preparation every gait and the drive send before their first
// tick.
#include "console/console.h"

namespace snake {

// Whether a failing command ends the preparation (the drive) or the rest is
// sent all the same (the gaits, which have always gone on).
enum class OnFailure { Continue, Stop };

// Servos on, servo-enable for the channels of joints 0 .. joints-1 (as the
// robot profile maps them; a joint without a channel is left out), centre
// all: not logged. SC goes out only where the profile would take it and no
// driven channel is trimmed; otherwise each driven channel gets its own
// trimmed centre, so that no width outside a limit is ever asked for.
// True when every command went out without a failure.
bool prepare_servos(Console& console, int joints, OnFailure on_failure = OnFailure::Continue);

}  // namespace snake
