#include "console/line_recording.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace snake {

namespace {

bool printable(unsigned char byte) { return byte >= 32 && byte < 127; }

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // a full disk loses the line; the console goes on
        }
    }
}

}  // namespace

LineRecording::~LineRecording() { stop(); }

std::string LineRecording::format_line(Clock::time_point when, LineDirection direction,
                                       std::string_view bytes) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%lld.%06lld %c ", static_cast<long long>(micros / 1000000),
                  static_cast<long long>(micros % 1000000), direction == LineDirection::Sent ? '>' : '<');
    std::string line = stamp;
    bool all_printable = true;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (printable(byte) && byte != '\\') {
            line += c;
        } else {
            all_printable = all_printable && byte == '\\';
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, byte == '\\' ? "\\\\" : "\\x%02x", byte);
            line += escaped;
        }
    }
    if (!all_printable) {
        line += "   [";
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : " %02x", static_cast<unsigned char>(bytes[i]));
            line += hex;
        }
        line += ']';
    }
    return line;
}

bool LineRecording::start(const QString& path, const QString& port, QString* error) {
    stop();
    fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    path_ = path;
    running_ = true;
    stopping_ = false;
    dropped_ = 0;
    pending_[0].clear();
    pending_[1].clear();
    writer_ = std::thread([this] { write_out(); });
    enqueue(QStringLiteral(
                "# recording of %1 started %2; > sent, < received, times in seconds of the monotonic clock")
                .arg(port, QDateTime::currentDateTime().toString(Qt::ISODate))
                .toStdString());
    return true;
}

void LineRecording::stop() {
    if (!running_) return;
    // A frame or reply cut off without its CR is kept too.
    const auto now = Clock::now();
    if (!pending_[0].empty()) flush_pending(LineDirection::Sent, now);
    if (!pending_[1].empty()) flush_pending(LineDirection::Received, now);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
    ::close(fd_);
    fd_ = -1;
    running_ = false;
}

void LineRecording::record(LineDirection direction, const char* data, qint64 n, Clock::time_point when) {
    if (!running_) return;
    std::string& pending = pending_[direction == LineDirection::Sent ? 0 : 1];
    for (qint64 i = 0; i < n; ++i) {
        if (data[i] == '\r') {
            flush_pending(direction, when);
            continue;
        }
        pending += data[i];
        if (pending.size() >= kMaxLineBytes) flush_pending(direction, when);
    }
}

void LineRecording::flush_pending(LineDirection direction, Clock::time_point when) {
    std::string& pending = pending_[direction == LineDirection::Sent ? 0 : 1];
    enqueue(format_line(when, direction, pending));
    pending.clear();
}

void LineRecording::enqueue(std::string line) {
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= kMaxQueuedLines) {
            ++dropped_;
            return;
        }
        if (dropped_ > 0) {
            queue_.push_back("# " + std::to_string(dropped_) + " lines dropped: the disk did not keep up");
            dropped_ = 0;
        }
        queue_.push_back(std::move(line));
    }
    wake_.notify_one();
}

void LineRecording::write_out() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        while (!queue_.empty()) {
            std::string line = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            write_all(fd_, line + '\n');  // one write per line: appended whole
            lock.lock();
        }
        if (stopping_) return;
    }
}

}  // namespace snake
