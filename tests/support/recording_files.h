#pragma once
// Recordings of the line for tests: written as the console writes them
// (the wave recording: a snake switched on, its modules enabled, then rounds
// of widths swinging in a travelling wave, and the servos off at the end),
// and the frames a recording sent read back as a replay reads them.
#include "console/line_recording.h"
#include "replay/recording_file.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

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

struct SentFrame {
    double at_s = 0;    // since the first frame sent
    std::string frame;  // without its CR
};

// The frames a recording sent, read as a replay reads them.
inline std::vector<SentFrame> sent_frames(const QString& path) {
    Replay replay;
    std::string error;
    EXPECT_TRUE(read_recording(path.toStdString(), &replay, &error)) << error;
    std::vector<SentFrame> out;
    for (const ReplayFrame& f : replay.frames) {
        std::string frame = f.bytes;
        if (frame.ends_with('\r')) frame.pop_back();
        out.push_back({f.sent_s - replay.frames.front().sent_s, std::move(frame)});
    }
    return out;
}

inline bool write_file(const QString& path, const std::string& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.data(), qint64(text.size())) == qint64(text.size());
}

}  // namespace snake::testing
