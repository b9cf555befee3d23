#pragma once
// The gait lab: a gait sent over a modelled 9600-baud line to the physics
// twin, faster than real time, and how far and which way the snake went.
#include "gait_lab/lab_gaits.h"
#include "gait_library/gait_preset.h"
#include "sim/body_shape.h"
#include "sim/snake_twin.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace snake::lab {

// At least this many cycles run before the measured ones; more where the
// gait takes longer to settle.
inline constexpr int kWarmUpCycles = 2;
// A gait whose cycle is longer than this is refused: a table's or script's
// own timing can ask for hours.
inline constexpr double kMaxCycle_s = kMaxGaitPeriodS;

struct LabResult {
    double cycle_s = 0;
    int warm_up_cycles = kWarmUpCycles;
    double speed_body_lengths_per_cycle = 0;  // positive: the way the head points
    double speed_body_lengths_per_s = 0;
    double speed_mm_s = 0;
    // The gait runs its wave tail to head (a negative period): it means the
    // snake to back up.
    bool backward = false;
    double turn_deg_per_cycle = 0;  // compass sense: positive turns clockwise seen from above
    // Which way the centre went over the measured cycles against the body's
    // mean axis: 0 toward the head, 90 to the body's right, -90 to its left,
    // +-180 toward the tail (the compass sense of the turn), within -180..180.
    double travel_deg = 0;
    // The servos' joint work over the measured cycles divided by the body's
    // weight times the distance its centre gained: infinite when it gained none.
    // The joint work holds what lifting the body cost; lifting_cost is that
    // part alone: the rises of the body's weight over the same cycles, on
    // the same scale (0 for a body that stays on the floor).
    double cost_of_transport = 0;
    double lifting_cost = 0;
    // How fast the contacts that carry load slide over the floor, mm/s,
    // weighted by their load, over the measured cycles; and as a share of
    // the speed the centre went (0 when it went nowhere). A gait whose
    // contacts stand while they carry the body slips little.
    double slip_mm_s = 0;
    double slip_share = 0;
    double line_bytes_per_s = 0;        // what went out over the measured cycles
    double line_asked_bytes_per_s = 0;  // what the gait needs (LabGait::asked_bytes_per_s)
    bool line_overloaded = false;       // it needs more than went over the line (or the line carries)
    // Widths the robot profile's limits held over the measured cycles, as
    // the console counts them (Console::held_widths): the gait asked for
    // more than the robot may be sent.
    std::uint64_t held_widths = 0;
    // The farthest a joint still was from its last command when its next
    // width arrived, over the measured cycles, in degrees; servos_behind
    // when that is more than a servo's dead band: the joints do not turn
    // as fast as the gait asks.
    double servo_lag_deg = 0;
    bool servos_behind = false;
    // The closest two links that are not neighbours came over the measured
    // cycles; crosses_itself when closer than the module's width: the real
    // body would have to pass through itself.
    sim::ClosestLinks closest_links;
    double module_width_mm = 0;
    bool crosses_itself = false;
    bool finite = true;  // the twin stayed a number throughout
    // The body's centre and heading at the end of every cycle, warm-up included.
    std::vector<sim::FloorPoint> centres;
    std::vector<double> headings_deg;
    std::vector<double> final_joints_deg;
};

// Told after every simulated cycle: how many are done and how many there
// are, warm-up included.
using CycleProgress = std::function<void(int done, int all)>;

// Runs the warm-up cycles, then measures over `cycles` more. The twin's
// module count is the robot's; the gait drives the channels it drives.
// Empty result with *error when the twin cannot be built, cycles < 1 or the
// gait's cycle is longer than max_cycle_s.
bool run_lab(LabGait& gait, const sim::TwinParameters& robot, int cycles, LabResult* result,
             std::string* error, const CycleProgress& progress = {}, double max_cycle_s = kMaxCycle_s);

// "speed: X body lengths per cycle (Y mm/s); turn: Z degrees per cycle; travel: T degrees off the body's
// axis; slip: S % of the speed; cost of transport: C (lifting L); line: W B/s", the lifting only where
// the body was lifted,
// the line's part "line: A B/s asked, S B/s sent" when the gait needs more than went;
// then "; held at the limits: N widths", "; servos behind by up to D degrees"
// and "; crosses itself: links A and B within D mm" when that happened.
std::string result_line(const LabResult& result);
// "crosses itself: links 2 and 6 within 12 mm"
std::string crossing_text(const LabResult& result);
// The line's part alone: "810 B/s" or "4050 B/s asked, 810 B/s sent".
std::string line_load(const LabResult& result);

}  // namespace snake::lab
