/*
 * Turns a recording of the line into the list of sent frames with their times. One pass over the
 * bytes checks each line, starts afresh at every header, and joins the pieces of sent frames in
 * `pending` until a CR closes them. Because checking runs as lines are read, a bad line in an
 * earlier recording refuses the file too. The caller's Replay is written only on success.
 */
#include "replay/recording_file.h"

#include "base/safe_file.h"
#include "console/line_recording.h"

#include <QString>

#include <cstdio>
#include <optional>
#include <string_view>

namespace snake {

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
    // The loop below relies on this: with a final newline, each search for a line end finds one.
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
            // -1 means no time seen yet, so a later recording may start at an earlier time than
            // the last one ended.
            first_micros = last_micros = -1;
            continue;
        }
        if (text.front() == '#') continue;  // lines lost, the size bound
        const std::optional<LineRecording::Line> line = LineRecording::parse_line(text);
        if (!line) return fail(number, "not a line of a recording");
        // Equal times pass. Received lines are held to this order as well, since the direction is
        // looked at only afterwards.
        if (line->micros < last_micros) return fail(number, "its time is earlier than the line's before it");
        last_micros = line->micros;
        if (line->direction != LineDirection::Sent) continue;
        // Time zero is the first sent line, even if it holds only part of a frame.
        if (first_micros < 0) first_micros = line->micros;
        pending += line->bytes;
        if (!line->ended_by_cr) continue;
        // A split frame gets the time of its closing piece: pieces at 1000000 and 1002000 µs, the
        // first being time zero, give 0.002 s.
        const double sent_s = double(line->micros - first_micros) / 1e6;
        if (sent_s > kMaxReplay_s) {
            char why[128];
            std::snprintf(why, sizeof why, "the recording lasts longer than the %g hours a replay plays",
                          kMaxReplay_s / 3600);
            return fail(number, why);
        }
        // The CR is put back here, as the pieces were joined without it.
        r.frames.push_back({sent_s, pending + '\r'});
        pending.clear();
    }
    // Bytes still pending without their CR are no frame and are dropped.
    if (r.frames.empty()) return fail(0, "the recording sends no frame");
    *replay = std::move(r);
    return true;
}

}  // namespace snake
