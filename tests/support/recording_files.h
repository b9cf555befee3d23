#pragma once
// A recording of the line as the console writes one: a snake switched on,
// its modules enabled, then rounds of widths swinging in a travelling wave,
// and the servos off at the end.
#include "console/line_recording.h"

#include <QFile>
#include <QString>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace snake::testing {

// The line each recording starts with.
inline constexpr const char* kRecordingHeader =
    "# recording of /dev/ttyUSB0 started 2026-12-18T10:00:00.000; > sent, < received, "
    "times in seconds of the monotonic clock\n";

// One line of the file, t_s after the recording's first.
inline std::string recorded_line(double t_s, std::string_view bytes,
                                 LineDirection direction = LineDirection::Sent) {
    const auto when =
        LineRecording::Clock::time_point(std::chrono::microseconds(1000000 + std::lround(t_s * 1e6)));
    return LineRecording::format_line(when, direction, bytes) + "\n";
}

// A round of widths every round_s (the line must carry `modules` frames in
// it: 9.4 ms each at 9600 baud).
inline std::string wave_recording(int modules, double seconds, double round_s = 0.04) {
    std::string text = kRecordingHeader;
    text += recorded_line(0, "SO");
    for (int m = 0; m < modules; ++m) {
        char frame[16];
        std::snprintf(frame, sizeof frame, "SE%02d", m);
        text += recorded_line(0, frame);
    }
    double t = 0.1;
    for (; t < seconds; t += round_s) {
        for (int m = 0; m < modules; ++m) {
            const double phase = 2 * std::numbers::pi * t - m * 40.0 * std::numbers::pi / 180;
            char frame[24];
            std::snprintf(frame, sizeof frame, "SW%02d%04x", m,
                          static_cast<unsigned>(std::lround(1500 + 400 * std::sin(phase))));
            text += recorded_line(t, frame);
        }
        // A reply now and then, which a replay passes over.
        text += recorded_line(t, "ok", LineDirection::Received);
    }
    text += recorded_line(t, "SF");
    return text;
}

inline bool write_file(const QString& path, const std::string& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.data(), qint64(text.size())) == qint64(text.size());
}

}  // namespace snake::testing
