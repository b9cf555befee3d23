/*
 * Steps a player through recorded time and reads the twin's picture at each step, gathering the
 * centre's path and the running totals. The last reading, at the recording's end, supplies the
 * final distances and heading, from which the mean speed follows. The one-line summary is printed
 * from that result.
 */
#include "gait_lab/lab_replay.h"

#include "replay/recording_player.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace snake::lab {

bool replay_recording(const Replay& replay, const sim::TwinParameters& robot, ReplayResult* result,
                      std::string* error, const ReplayProgress& progress) {
    RecordingPlayer player(replay, robot);
    const std::shared_ptr<sim::LiveTwin> twin = player.twin();
    // Gathered here and moved out at the end, so a failed replay leaves the caller's result as it
    // was.
    ReplayResult r;
    r.frames = static_cast<int>(player.frames());
    r.duration_s = player.duration_s();
    // The twin read at t: the path, the distance and the heading so far.
    const auto read = [&](double t) {
        player.play_to(t);
        const sim::TwinPicture p = twin->picture(player.time_point(t));
        if (!p.problem.empty()) {
            *error = "the twin cannot run: " + p.problem;
            return false;
        }
        // A picture without modules has no centre to record: the point is skipped, and the replay
        // goes on.
        if (p.modules == 0) return true;
        if (!std::isfinite(p.path_mm) || !std::isfinite(p.heading_deg)) {
            *error = "the twin's state became not a number";
            return false;
        }
        r.path.push_back({t, p.centre});
        // Totals so far, not steps: each reading replaces the one before.
        r.path_mm = p.path_mm;
        r.net_mm = p.net_mm;
        r.heading_change_deg = p.heading_deg;
        if (progress) progress(t, r.duration_s);
        return true;
    };
    // Stops short of the end, which the read after it takes exactly: 0.25 s is read at 0, 0.1, 0.2
    // and 0.25.
    for (double t = 0; t < r.duration_s; t += kPathEvery_s)
        if (!read(t)) return false;
    if (!read(r.duration_s)) return false;
    r.servos_on_s = player.servos_on_s();
    r.mean_speed_mm_s = r.duration_s > 0 ? r.net_mm / r.duration_s : 0;
    *result = std::move(r);
    return true;
}

// Adding 0.0 to the heading turns a negative zero into a plain one, so it does not print as
// "-0.0".
std::string replay_line(const ReplayResult& r) {
    char text[256];
    std::snprintf(
        text, sizeof text,
        "replayed %d frames over %.2f s: net %.1f mm (%.1f mm/s), path %.1f mm, heading change %.1f "
        "degrees, servos on %.2f s",
        r.frames, r.duration_s, r.net_mm, r.mean_speed_mm_s, r.path_mm, r.heading_change_deg + 0.0,
        r.servos_on_s);
    return text;
}

}  // namespace snake::lab
