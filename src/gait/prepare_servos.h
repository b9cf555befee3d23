#pragma once
// The servo preparation every gait and the drive send before their first
// tick.
#include "console/console.h"

namespace snake {

// Whether a failing command ends the preparation (the drive) or the rest is
// sent all the same (the gaits, which have always gone on).
enum class OnFailure { Continue, Stop };

// Whether the preparation's frames show in the log (Debug ticked) as every
// other frame does: the drive's do; the main window's gaits have never
// logged theirs.
enum class Logging { Unlogged, Logged };

// Servos on, servo-enable for the channels of joints 0 .. joints-1 (as the
// robot profile maps them; a joint without a channel is left out), centre
// all. SC goes out only where the profile would take it and no
// driven channel is trimmed; otherwise each driven channel gets its own
// trimmed centre, so that no width outside a limit is ever asked for.
// True when every command went out without a failure.
bool prepare_servos(Console& console, int joints, OnFailure on_failure = OnFailure::Continue,
                    Logging logging = Logging::Unlogged);

}  // namespace snake
