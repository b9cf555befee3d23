#pragma once
// A recording of the line: every byte that crosses it, both ways, one line
// per frame or reply with a monotonic time stamp in microseconds, the
// direction, the text, and the bytes in hex where some are not printable.
//   12345.678901 > SW0305dc
//   12345.690125 < ok\x0aSW0905dc   [6f 6b 0a 53 57 30 39 30 35 64 63]
// The file is appended to and each line flushed, by a thread of its own, so
// a slow disk never holds up the line.
#include "link/serial_device.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace snake {

class LineRecording {
public:
    using Clock = std::chrono::steady_clock;
    // Lines waiting for the disk beyond this are dropped (and counted).
    static constexpr std::size_t kMaxQueuedLines = 10000;
    // A run of bytes without CR is written as a line of its own at this length.
    static constexpr std::size_t kMaxLineBytes = 256;

    LineRecording() = default;
    ~LineRecording();
    LineRecording(const LineRecording&) = delete;
    LineRecording& operator=(const LineRecording&) = delete;

    // Starts appending to path; false (with the system's text in *error)
    // when the file cannot be opened. A running recording is stopped first.
    bool start(const QString& path, const QString& port, QString* error);
    // Writes what is still pending and closes the file.
    void stop();
    bool running() const { return running_; }
    const QString& path() const { return path_; }

    // Bytes that crossed the line; cheap, never waits for the disk.
    void record(LineDirection direction, const char* data, qint64 n, Clock::time_point when = Clock::now());

    // One recorded line as it goes to the file (no line end).
    static std::string format_line(Clock::time_point when, LineDirection direction, std::string_view bytes);

private:
    void flush_pending(LineDirection direction, Clock::time_point when);
    void enqueue(std::string line);
    void write_out();

    bool running_ = false;
    QString path_;
    std::string pending_[2];  // sent, received: bytes since the last CR

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    std::uint64_t dropped_ = 0;
    bool stopping_ = false;
    int fd_ = -1;
    std::thread writer_;
};

}  // namespace snake
