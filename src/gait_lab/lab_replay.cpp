#include "gait_lab/lab_replay.h"

#include "base/safe_file.h"
#include "console/line_recording.h"
#include "gait_lab/lab_line.h"
#include "sim/robot_model.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string_view>

namespace snake::lab {

namespace {

using Clock = sim::LiveTwin::Clock;

// The replay's clock: an hour after the clock's start, so that no moment
// of it is the clock's zero.
Clock::time_point at(double s) {
    return Clock::time_point(std::chrono::hours(1)) +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

}  // namespace

bool read_recording(const std::string& file, Replay* replay, std::string* error) {
    const FileRead read = read_operator_file(QString::fromStdString(file), kMaxRecordingBytes);
    if (!read.ok()) {
        *error = read.error.toStdString();
        return false;
    }
    const QByteArray& bytes = read.bytes;
    const auto fail = [&](int line, const std::string& why) {
        *error = file + (line > 0 ? " line " + std::to_string(line) : std::string()) + ": " + why;
        return false;
    };
    const qsizetype first_end = bytes.indexOf('\n');
    if (!LineRecording::is_header(
            std::string_view(bytes.constData(), std::size_t(first_end < 0 ? bytes.size() : first_end))))
        return fail(0, "not a recording of the line: it does not start with \"# recording of\"");
    if (!bytes.endsWith('\n')) return fail(0, "cut off in the middle of its last line");

    Replay r;
    r.recordings = 0;
    std::int64_t first_micros = -1, last_micros = -1;
    std::string pending;  // a frame longer than one recorded line
    int number = 0;
    qsizetype from = 0;
    while (from < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', from);
        const std::string_view text(bytes.constData() + from, std::size_t(end - from));
        from = end + 1;
        ++number;
        if (text.empty()) continue;  // before a header that follows a cut-off recording
        if (LineRecording::is_header(text)) {
            // A file that was recorded to more than once: the last recording counts.
            ++r.recordings;
            r.first_line = number;
            r.frames.clear();
            pending.clear();
            first_micros = last_micros = -1;
            continue;
        }
        if (text.front() == '#') continue;  // lines lost, the size bound
        const std::optional<LineRecording::Line> line = LineRecording::parse_line(text);
        if (!line) return fail(number, "not a line of a recording");
        if (line->micros < last_micros) return fail(number, "its time is earlier than the line's before it");
        last_micros = line->micros;
        if (line->direction != LineDirection::Sent) continue;
        if (first_micros < 0) first_micros = line->micros;
        pending += line->bytes;
        if (!line->ended_by_cr) continue;
        const double sent_s = double(line->micros - first_micros) / 1e6;
        if (sent_s > kMaxReplay_s) {
            char why[128];
            std::snprintf(why, sizeof why, "the recording lasts longer than the %g hours the lab replays",
                          kMaxReplay_s / 3600);
            return fail(number, why);
        }
        r.frames.push_back({sent_s, pending + '\r'});
        pending.clear();
    }
    if (r.frames.empty()) return fail(0, "the recording sends no frame");
    *replay = std::move(r);
    return true;
}

bool replay_recording(const Replay& replay, const sim::TwinParameters& robot, double baud,
                      ReplayResult* result, std::string* error, const ReplayProgress& progress) {
    sim::RobotModel model;
    auto twin = std::make_shared<sim::LiveTwin>(robot);
    model.set_twin(twin);
    // The frames leave at their recorded times and arrive once the line
    // has carried them, as the controller's own line paces them.
    LabLine line(baud);
    ReplayResult r;
    // Every frame written reaches the robot, at the line's pace: a Stop's
    // flush of the port drops nothing the simulated line already took.
    std::vector<double> arrivals;
    arrivals.reserve(replay.frames.size());
    for (const ReplayFrame& f : replay.frames) {
        arrivals.push_back(line.send(f.bytes, f.sent_s));
        ArrivedWidth width;  // the model reads the frames themselves
        while (line.next_arrived(arrivals.back(), &width)) {}
    }
    r.frames = static_cast<int>(arrivals.size());
    const double first = arrivals.front(), last = arrivals.back();
    // A body still moves a little once the last width came; the twin lets
    // it for a second, as the simulated robot's twin does.
    const double end = last + std::chrono::duration<double>(sim::LiveTwin::kMaxCatchUp).count();
    r.duration_s = end - first;

    // The twin read at t: the path, the distance and the heading so far.
    const auto read = [&](double t) {
        const sim::TwinPicture p = twin->picture(at(t));
        if (!p.problem.empty()) {
            *error = "the twin cannot run: " + p.problem;
            return false;
        }
        if (p.modules == 0) return true;
        if (!std::isfinite(p.distance_mm) || !std::isfinite(p.heading_deg)) {
            *error = "the twin's state became not a number";
            return false;
        }
        r.path.push_back({t - first, p.centre});
        r.distance_mm = p.distance_mm;
        r.heading_change_deg = p.heading_deg;
        if (progress) progress(t - first, r.duration_s);
        return true;
    };
    // Every kPathEvery_s before t.
    double next_sample = first;
    const auto read_until = [&](double t) {
        for (; next_sample < t; next_sample += kPathEvery_s)
            if (!read(next_sample)) return false;
        return true;
    };
    bool servos_on = false;
    double on_since = 0;
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        const double t = arrivals[i];
        if (!read_until(t)) return false;
        std::string_view frame = replay.frames[i].bytes;
        frame.remove_suffix(1);  // the CR, which the model adds
        model.on_frame(frame, at(t));
        const bool on = model.board().servos_on;
        if (on && !servos_on) on_since = t;
        if (!on && servos_on) r.servos_on_s += t - on_since;
        servos_on = on;
    }
    if (servos_on) r.servos_on_s += last - on_since;
    if (!read_until(end) || !read(end)) return false;
    r.mean_speed_mm_s = r.duration_s > 0 ? r.distance_mm / r.duration_s : 0;
    *result = std::move(r);
    return true;
}

std::string replay_line(const ReplayResult& r) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "replayed %d frames over %.2f s: distance %.1f mm, heading change %.1f degrees, mean speed "
                  "%.1f mm/s, servos on %.2f s",
                  r.frames, r.duration_s, r.distance_mm, r.heading_change_deg + 0.0, r.mean_speed_mm_s,
                  r.servos_on_s);
    return text;
}

}  // namespace snake::lab
