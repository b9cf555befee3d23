#pragma once
// A recording of the line: every byte that crosses it, both ways, one line
// per frame or reply with a monotonic time stamp in microseconds, the
// direction, the text, and the bytes in hex where some are not printable.
//   12345.678901 > SW0305dc
//   12345.690125 < ok\x0aSW0905dc   [6f 6b 0a 53 57 30 39 30 35 64 63]
//   12345.702004 > SW03\   [53 57 30 33]
// A backslash is written "\\"; a line that did not end with CR (cut at
// kMaxLineBytes, or cut off when the recording stopped) ends its text with a
// single "\". Lines starting with "#" are notes: the header of each
// recording, lines lost, the end at the size bound.
//
// The recording never holds up the console. The file is opened without
// blocking (a pipe nobody reads is refused), a thread of its own writes it,
// and a reader or disk that does not keep up loses lines, counted in a note
// once the file takes lines again. A failed write ends the recording with one
// operator message; the file then ends on a whole line.
#include "link/serial_device.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

class QObject;

namespace snake {

class LineRecording {
public:
    using Clock = std::chrono::steady_clock;
    // A run of bytes without CR is written as a line of its own at this length.
    static constexpr std::size_t kMaxLineBytes = 256;
    // Lines waiting for the file beyond this many bytes are lost (and counted).
    static constexpr std::size_t kMaxQueuedBytes = 1 << 20;
    // What one recording may write before it ends, unless told otherwise.
    static constexpr std::uint64_t kDefaultSizeLimit = std::uint64_t{1} << 30;
    static constexpr std::uint64_t kMinSizeLimit = 4096;
    // How long stop lets a slow reader take what is still queued.
    static constexpr std::chrono::milliseconds kStopBound{500};

    LineRecording() = default;
    ~LineRecording();
    LineRecording(const LineRecording&) = delete;
    LineRecording& operator=(const LineRecording&) = delete;

    // Starts appending to path, a regular file or a pipe with a reader; false
    // (with the reason in *error) when it cannot. A running recording is
    // stopped first. The ending of a recording started here (a failed write,
    // the size bound) is handled on this thread's event loop.
    bool start(const QString& path, const QString& port, QString* error);
    // Writes what is still pending, giving a stuck reader no more than
    // kStopBound, and closes the file.
    void stop();
    bool running() const { return writer_ != nullptr; }
    const QString& path() const { return path_; }

    // Bytes one recording may write (at least kMinSizeLimit); takes effect
    // at the next start.
    void set_size_limit(std::uint64_t bytes);
    std::uint64_t size_limit() const { return size_limit_; }
    // What the times count, as the header says: the program's monotonic
    // clock unless a simulation keeps its own.
    void set_clock_name(QString name) { clock_name_ = std::move(name); }

    // Bytes that crossed the line; cheap, never waits for the file.
    void record(LineDirection direction, const char* data, qint64 n, Clock::time_point when = Clock::now());

    // One recorded line as it goes to the file (no line end).
    static std::string format_line(Clock::time_point when, LineDirection direction, std::string_view bytes,
                                   bool ended_by_cr = true);

    // A line of the file read back: what format_line wrote.
    struct Line {
        std::int64_t micros = 0;  // the time stamp, in microseconds of the recording's clock
        LineDirection direction = LineDirection::Sent;
        std::string bytes;  // without the CR that ended it
        bool ended_by_cr = true;
    };
    // Empty for a note ("#...") or for text that is no recorded line.
    static std::optional<Line> parse_line(std::string_view text);
    // Whether text is a recording's first line (its header note).
    static bool is_header(std::string_view text);

    struct Writer;  // what the writing thread shares with the recording

private:
    void flush_pending(LineDirection direction, Clock::time_point when, bool ended_by_cr);
    // tell: a failed write not yet reported goes to the operator.
    void end_writer(bool tell);
    // The writer ended by itself: a failed write or the size bound.
    void writer_ended();
    void report(const QString& failure) const;

    QString path_;
    std::uint64_t size_limit_ = kDefaultSizeLimit;
    QString clock_name_ = QStringLiteral("the monotonic clock");
    std::string pending_[2];  // sent, received: bytes since the last CR
    std::shared_ptr<Writer> writer_;
    std::thread thread_;
    std::unique_ptr<QObject> notifier_;  // takes the writer's ending to this thread
};

}  // namespace snake
