#pragma once
// A saved gait as an sna motion script, for a controller driven without
// the console's drive. The script runner sends one frame per tick, at most
// one every 20 ms, so the drive's tick becomes a round: every driven joint's
// width, one frame every 20 ms, all sampled at the round's start as the
// drive samples them at its tick:
//
//     SO                  servos on
//     TIMER 20
//     SE c ...            each driven joint's channel
//     SW c w ...          the drive's start: from a straight body, the
//                         amplitude ramping in and speed and turn slewing
//                         in, round by round, until the gait runs as set
//     $1
//     SW c w              one cycle of rounds, each round:
//     TIMER 20              its first width, then the others 20 ms apart,
//     SW c w ...            then what is left of the round before the next
//     TIMER rest
//     GO 1                repeated until stopped (GO takes no tick)
//
// The cycle's rounds share its length in whole milliseconds, so the loop
// lasts the period to the millisecond. The motion is the drive's own
// (DriveMotion with the drive's slew limits) and every width passes the
// console's own placement for computed motion (trim, direction, held at
// the channel's limits), so the script sends the robot what the drive sends
// it, and passes the profile's check for script widths.
#include "gait_library/gait_preset.h"
#include "profile/robot_profile.h"

#include <QByteArray>
#include <QString>

namespace snake {

// A wave needs at least this many rounds a cycle.
inline constexpr int kLeastScriptRoundsPerCycle = 4;

struct GaitScript {
    QByteArray text;  // the script, ASCII
    QString error;    // why the gait cannot become a script, or empty
    int rows = 0;     // rows the loader makes of it
    int round_ms = 0;
    int rounds_per_cycle = 0;
    int start_rounds = 0;  // rounds before $1
    bool ok() const { return error.isEmpty(); }
};

GaitScript gait_script(const GaitPreset& gait, const RobotProfile& profile);

}  // namespace snake
