#pragma once
// The gait lab: a gait sent over a modelled 9600-baud line to the physics
// twin, faster than real time, and how far and which way the snake went.
#include "gait_lab/lab_gaits.h"
#include "sim/snake_twin.h"

#include <string>
#include <vector>

namespace snake::lab {

inline constexpr int kWarmUpCycles = 2;

struct LabResult {
    double cycle_s = 0;
    double speed_body_lengths_per_cycle = 0;  // positive: the way the head points
    double speed_mm_s = 0;
    double turn_deg_per_cycle = 0;  // compass sense: positive turns clockwise seen from above
    double line_bytes_per_s = 0;
    bool finite = true;  // the twin stayed a number throughout
    // The body's centre and heading at the end of every cycle, warm-up included.
    std::vector<sim::FloorPoint> centres;
    std::vector<double> headings_deg;
    std::vector<double> final_joints_deg;
};

// Runs kWarmUpCycles cycles, then measures over `cycles` more. The twin's
// module count is the robot's; the gait drives the channels it drives.
// Empty result with *error when the twin cannot be built or cycles < 1.
bool run_lab(LabGait& gait, const sim::TwinParameters& robot, int cycles, LabResult* result,
             std::string* error);

// "speed: X body lengths per cycle (Y mm/s); turn: Z degrees per cycle; line: W B/s"
std::string result_line(const LabResult& result);

}  // namespace snake::lab
