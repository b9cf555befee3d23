#include "gait_lab/gait_lab.h"

#include "base/servo_facts.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

namespace snake::lab {

namespace {

// The gait's frames are handed over in slices this long; widths take
// effect at the twin's step nearest their arrival.
constexpr double kSlice_s = 0.01;
// How far a joint may still be from its last command when the next one
// arrives without its servo being behind the gait: twice what the twin's
// joints trail a command they keep up with (up to 2 degrees in the drive's
// fastest comfortable waves); a servo that cannot follow trails by ten and
// more.
constexpr double kJointLagDeg = 4;
// The run line names the lifting's part of the cost from a thousandth on.
constexpr double kLeastLiftingShare = 0.001;

// How far the joint a width arrives for still was from its last command:
// measured on the joint itself, so that a servo too slow for the gait, or
// a body too heavy for it to turn in time, both show.
double lag_at_arrival(const sim::SnakeTwin& twin, int channel) {
    if (channel < 0 || channel >= sim::kChannelCount) return 0;
    const int joint = twin.parameters().wiring[static_cast<std::size_t>(channel)].joint;
    if (joint < 0 || joint >= twin.modules()) return 0;
    return std::abs(twin.commanded(joint) - twin.joint_angle_deg(joint));
}

// What is watched while the measured cycles run: the servos' lag at each
// arrival and the body's shape after each slice.
struct Watch {
    double* servo_lag = nullptr;
    sim::ClosestLinks* closest = nullptr;
    // The loaded contacts' slip times their load, and their load, summed
    // after every slice.
    double* slip_load = nullptr;
    double* load = nullptr;
};

void run_to(double t, LabGait& gait, sim::SnakeTwin& twin, bool* finite, Watch watch) {
    ModelledLine& line = gait.line();
    while (twin.time_s() < t - sim::SnakeTwin::kTimestep / 2) {
        const double to = std::min(t, twin.time_s() + kSlice_s);
        gait.run_until(to);
        ArrivedWidth w;
        while (line.next_arrived(to, &w)) {
            twin.advance(w.at_s - twin.time_s());
            if (watch.servo_lag)
                *watch.servo_lag = std::max(*watch.servo_lag, lag_at_arrival(twin, w.channel));
            twin.command_width(w.channel, w.width);
        }
        twin.advance(to - twin.time_s());
        if (!twin.finite()) {
            *finite = false;
            return;
        }
        if (watch.slip_load) {
            for (const sim::FloorContact& c : twin.contacts()) {
                *watch.slip_load += c.slip_mm_s * c.load_n;
                *watch.load += c.load_n;
            }
        }
        if (watch.closest) {
            const sim::ClosestLinks now = sim::closest_links(twin.body());
            if (now.first >= 0 && (watch.closest->first < 0 || now.distance_mm < watch.closest->distance_mm))
                *watch.closest = now;
        }
    }
}

}  // namespace

bool run_lab(LabGait& gait, const sim::TwinParameters& robot, int cycles, LabResult* result,
             std::string* error, const CycleProgress& progress, double max_cycle_s) {
    if (cycles < 1) {
        if (error) *error = "at least one cycle must be measured";
        return false;
    }
    const double cycle = gait.cycle_s();
    if (!(cycle > 0) || !std::isfinite(cycle)) {
        if (error) *error = "the gait has no cycle to measure over";
        return false;
    }
    if (cycle > max_cycle_s) {
        if (error) {
            char why[128];
            std::snprintf(why, sizeof why, "the gait's cycle of %.4g s is longer than the %g s the lab runs",
                          cycle, max_cycle_s);
            *error = why;
        }
        return false;
    }
    std::unique_ptr<sim::SnakeTwin> twin = sim::SnakeTwin::create(robot, error);
    if (!twin) return false;
    ModelledLine& line = gait.line();
    LabResult r;
    r.cycle_s = cycle;
    // Whole cycles, until the gait runs as it will go on running.
    const int warm_up = std::max(kWarmUpCycles, static_cast<int>(std::ceil(gait.settle_s() / cycle - 1e-9)));
    r.warm_up_cycles = warm_up;
    // What went out over the measured cycles, counted as it crossed the line
    // (a count of what was handed over sees nothing in cycles shorter than
    // the backlog).
    double carried_at_start = 0;
    double work_at_start = 0;
    double lifting_at_start = 0;
    double slip_load = 0, load = 0;
    std::uint64_t held_at_start = 0;
    const int all = warm_up + cycles;
    for (int k = 1; k <= all; ++k) {
        run_to(k * cycle, gait, *twin, &r.finite,
               k > warm_up ? Watch{&r.servo_lag_deg, &r.closest_links, &slip_load, &load} : Watch{});
        if (!r.finite) break;
        r.centres.push_back(twin->centre());
        r.headings_deg.push_back(twin->heading_deg());
        if (k == warm_up) {
            carried_at_start = line.bytes_carried(k * cycle);
            work_at_start = twin->joint_work_j();
            lifting_at_start = twin->gravity_work_j();
            held_at_start = gait.lab().console().held_widths();
        }
        if (progress) progress(k, all);
    }
    for (int j = 0; j < twin->modules(); ++j) r.final_joints_deg.push_back(twin->joint_angle_deg(j));
    if (!r.finite) {
        if (error) *error = "the twin's state became not a number";
        *result = r;
        return false;
    }
    // The centre's way over each cycle in the frame of the direction the
    // body pointed in on average over it (the heading between whole cycles,
    // where the body has the same shape again): along the axis toward the
    // head, and across it to the body's right.
    double along_mm = 0;
    double across_mm = 0;
    for (int k = warm_up; k < warm_up + cycles; ++k) {
        const sim::FloorPoint a = r.centres[static_cast<std::size_t>(k - 1)];
        const sim::FloorPoint b = r.centres[static_cast<std::size_t>(k)];
        const double heading =
            (r.headings_deg[static_cast<std::size_t>(k - 1)] + r.headings_deg[static_cast<std::size_t>(k)]) /
            2;
        const double yaw = -heading * std::numbers::pi / 180.0;
        along_mm += (b.x - a.x) * std::cos(yaw) + (b.y - a.y) * std::sin(yaw);
        across_mm += (b.x - a.x) * std::sin(yaw) - (b.y - a.y) * std::cos(yaw);
    }
    r.travel_deg =
        along_mm == 0 && across_mm == 0 ? 0 : std::atan2(across_mm, along_mm) * 180 / std::numbers::pi;
    const double progress_mm = gait.travels_along_body() ? along_mm : std::hypot(along_mm, across_mm);
    const double measured_s = cycles * cycle;
    r.speed_mm_s = progress_mm / measured_s;
    r.speed_body_lengths_per_cycle = progress_mm / cycles / twin->body_length_mm();
    r.speed_body_lengths_per_s = progress_mm / measured_s / twin->body_length_mm();
    const double distance_m = std::abs(progress_mm) / 1000.0;
    const double work_j = twin->joint_work_j() - work_at_start;
    const double lifting_j = twin->gravity_work_j() - lifting_at_start;
    const double per_metre = distance_m > 0 ? 1 / (twin->weight_n() * distance_m) : 0;
    r.cost_of_transport = distance_m > 0 ? work_j * per_metre : std::numeric_limits<double>::infinity();
    r.lifting_cost = distance_m > 0 ? lifting_j * per_metre : lifting_j > 0 ? r.cost_of_transport : 0;
    r.slip_mm_s = load > 0 ? slip_load / load : 0;
    const double went_mm_s = std::hypot(along_mm, across_mm) / measured_s;
    r.slip_share = went_mm_s > 0 ? r.slip_mm_s / went_mm_s : 0;
    r.turn_deg_per_cycle =
        (r.headings_deg.back() - r.headings_deg[static_cast<std::size_t>(warm_up - 1)]) / cycles;
    const double end = all * cycle;
    r.line_bytes_per_s = (line.bytes_carried(end) - carried_at_start) / measured_s;
    r.line_asked_bytes_per_s = gait.asked_bytes_per_s();
    // What the gait needs against what really went: a gait the line could
    // not carry sent less than it needs (a whole frame's slack for where the
    // measured cycles cut the frames).
    const double frame_slack = double{wire::kWidthFrameBytes} / measured_s;
    r.line_overloaded =
        r.line_asked_bytes_per_s > std::min(r.line_bytes_per_s, line.capacity()) + frame_slack;
    r.held_widths = gait.lab().console().held_widths() - held_at_start;
    r.servos_behind = r.servo_lag_deg > kJointLagDeg;
    r.module_width_mm = robot.width_mm();
    r.crosses_itself = r.closest_links.first >= 0 && r.closest_links.distance_mm < r.module_width_mm;
    *result = r;
    return true;
}

std::string line_load(const LabResult& r) {
    char text[80];
    if (r.line_overloaded)
        std::snprintf(text, sizeof text, "%.0f B/s asked, %.0f B/s sent", r.line_asked_bytes_per_s,
                      r.line_bytes_per_s);
    else
        std::snprintf(text, sizeof text, "%.0f B/s", r.line_bytes_per_s);
    return text;
}

std::string crossing_text(const LabResult& r) {
    char text[96];
    std::snprintf(text, sizeof text, "crosses itself: links %d and %d within %.0f mm", r.closest_links.first,
                  r.closest_links.second, r.closest_links.distance_mm);
    return text;
}

std::string result_line(const LabResult& r) {
    char text[256];
    std::snprintf(
        text, sizeof text,
        "speed: %.3f body lengths per cycle (%.1f mm/s); turn: %.2f degrees per cycle; "
        "travel: %.0f degrees off the body's axis; slip: %.0f %% of the speed; cost of transport: %.3g",
        r.speed_body_lengths_per_cycle, r.speed_mm_s, r.turn_deg_per_cycle, r.travel_deg + 0.0,
        100 * r.slip_share, r.cost_of_transport);
    std::string out = text;
    // Lifting shown where it is a part of the cost one can read: a body
    // resting on the floor only settles into it.
    if (r.lifting_cost >= kLeastLiftingShare * r.cost_of_transport) {
        std::snprintf(text, sizeof text, " (lifting %.3g)", r.lifting_cost);
        out += text;
    }
    out += "; line: " + line_load(r);
    // What the robot did not get as the gait meant it, only when it happened.
    if (r.held_widths > 0) out += "; held at the limits: " + std::to_string(r.held_widths) + " widths";
    if (r.servos_behind) {
        std::snprintf(text, sizeof text, "; servos behind by up to %.1f degrees", r.servo_lag_deg);
        out += text;
    }
    if (r.crosses_itself) out += "; " + crossing_text(r);
    return out;
}

}  // namespace snake::lab
