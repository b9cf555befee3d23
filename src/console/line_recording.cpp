#include "console/line_recording.h"

#include "base/message.h"
#include "base/safe_file.h"

#include <QDateTime>
#include <QFile>
#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace snake {

namespace {

bool printable(unsigned char byte) { return byte >= 32 && byte < 127; }

constexpr const char* kHeaderStart = "# recording of ";

// Seconds with six decimals, as every line starts.
std::string time_stamp(LineRecording::Clock::time_point when) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%lld.%06lld", static_cast<long long>(micros / 1000000),
                  static_cast<long long>(micros % 1000000));
    return stamp;
}

// The time stamp at the start of text, in microseconds; *length its characters.
std::optional<std::int64_t> parse_time_stamp(std::string_view text, std::size_t* length) {
    std::size_t i = 0;
    std::int64_t seconds = 0;
    // Twelve digits of seconds (over 30,000 years) keep the microseconds within 64 bits.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i < 12)
        seconds = seconds * 10 + (text[i++] - '0');
    if (i == 0 || i + 7 > text.size() || text[i] != '.') return std::nullopt;
    std::int64_t micros = 0;
    for (std::size_t k = i + 1; k < i + 7; ++k) {
        if (text[k] < '0' || text[k] > '9') return std::nullopt;
        micros = micros * 10 + (text[k] - '0');
    }
    *length = i + 7;
    return seconds * 1000000 + micros;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

QString system_text(int error) {
    if (error == EPIPE) return QStringLiteral("the reader of the pipe went away");
    return QString::fromLocal8Bit(std::strerror(error));
}

const QString kNotFileOrPipe =
    QStringLiteral("a recording goes to a regular file or a pipe, and this is neither");

// Room kept for the note that ends a recording at its size bound.
constexpr std::size_t kNoteRoom = 128;

std::string lost_note(std::uint64_t lines) {
    return "# " + std::to_string(lines) + " lines lost here: the file or its reader did not keep up\n";
}

std::string bound_note(std::uint64_t limit) {
    return "# recording ended: it reached its size bound of " + std::to_string(limit) + " bytes\n";
}

// Whether a regular file's last byte is something other than a line end.
bool ends_mid_line(const QByteArray& name, const OutputOpen& written) {
    if (written.size == 0) return false;
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;  // write-only for us: the header's own line start is all we can do
    struct stat read_side {};
    char last = '\n';
    if (::fstat(fd, &read_side) == 0 && read_side.st_ino == written.inode &&
        read_side.st_dev == written.device)
        if (::pread(fd, &last, 1, written.size - 1) != 1) last = '\n';
    ::close(fd);
    return last != '\n';
}

}  // namespace

// Shared by the recording and its writing thread; outlives the recording
// when stop gives up on a write stuck in the kernel.
struct LineRecording::Writer {
    enum class Put { Written, Full, Failed };

    ~Writer() {
        if (fd >= 0) ::close(fd);
        if (wake >= 0) ::close(wake);
    }

    int fd = -1;
    int wake = -1;  // eventfd: lines queued, or stop
    bool regular = false;
    std::uint64_t limit = 0;
    std::uint64_t written = 0;  // bytes of this recording in the file
    off_t end = 0;              // a regular file's end: where the next line starts

    std::mutex mutex;
    std::condition_variable done_changed;
    std::deque<std::string> queue;  // whole lines with their '\n'
    std::size_t queued_bytes = 0;
    std::uint64_t lost = 0;  // lines dropped since the last note
    bool stopping = false;
    Clock::time_point give_up_at;
    bool done = false;
    bool ended = false;            // by itself: a failed write or the size bound
    QString failure;               // why a write failed; empty when none did
    QObject* notify = nullptr;     // the recording's notifier, while it listens
    std::function<void()> on_end;  // runs in the notifier's thread
    std::atomic<bool> accepting{true};

    void wake_up() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }

    // Appends text; on Full, text keeps what did not go out. A failed write
    // takes back the part of the line it wrote, so the file ends on a whole
    // line.
    Put put_raw(std::string& text, QString* why) {
        std::size_t done_bytes = 0;
        while (done_bytes < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done_bytes, text.size() - done_bytes);
            if (n > 0) {
                done_bytes += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                text.erase(0, done_bytes);
                written += done_bytes;
                return Put::Full;
            }
            const int error = n < 0 ? errno : ENOSPC;
            if (regular && done_bytes > 0 && ::ftruncate(fd, end) != 0) {
                *why = system_text(error) + QStringLiteral("; the last line is cut: ") + system_text(errno);
                return Put::Failed;
            }
            *why = system_text(error);
            return Put::Failed;
        }
        written += text.size();
        end += static_cast<off_t>(text.size());
        return Put::Written;
    }

    // Waits for a wake-up, and for room in the file when it was full.
    void wait(bool for_room, int timeout_ms) {
        pollfd fds[2] = {{wake, POLLIN, 0}, {fd, POLLOUT, 0}};
        if (::poll(fds, for_room ? 2 : 1, timeout_ms) > 0 && (fds[0].revents & POLLIN)) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof count);
        }
    }

    void enqueue(std::string line) {
        if (!accepting) return;
        {
            std::lock_guard lock(mutex);
            if (queued_bytes + line.size() > kMaxQueuedBytes) {
                ++lost;
                return;
            }
            if (lost > 0) {
                std::string note = lost_note(lost);
                lost = 0;
                queued_bytes += note.size();
                queue.push_back(std::move(note));
            }
            queued_bytes += line.size();
            queue.push_back(std::move(line));
        }
        wake_up();
    }

    void run() {
        // A pipe whose reader went away fails the write (EPIPE) instead of
        // ending the program.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

        std::unique_lock lock(mutex);
        for (;;) {
            if (queue.empty()) {
                if (stopping) break;
                lock.unlock();
                wait(false, -1);
                lock.lock();
                continue;
            }
            std::string line = std::move(queue.front());
            queue.pop_front();
            queued_bytes -= line.size();
            lock.unlock();
            const Put result = put_line(line);
            lock.lock();
            if (result == Put::Failed || ended) {
                ended = true;
                break;
            }
            if (result == Put::Written) continue;
            // Full: the line waits for the reader; at stop, for a short while only.
            queued_bytes += line.size();
            queue.push_front(std::move(line));
            int timeout_ms = -1;
            if (stopping) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up_at - Clock::now());
                if (left.count() <= 0) break;
                timeout_ms = static_cast<int>(left.count());
            }
            lock.unlock();
            wait(true, timeout_ms);
            lock.lock();
        }
        accepting = false;
        if (!ended) {
            // Stopped by the operator: what is still queued is lost, and said
            // so when the file takes one more line.
            lost += queue.size();
            if (lost > 0) {
                std::string note = lost_note(lost);
                if (note.size() + written <= limit) {
                    QString why;
                    lock.unlock();
                    const Put result = put_raw(note, &why);
                    lock.lock();
                    if (result == Put::Failed) failure = why;
                }
            }
        }
        queue.clear();
        queued_bytes = 0;
        done = true;
        if (ended && notify) QMetaObject::invokeMethod(notify, on_end, Qt::QueuedConnection);
        done_changed.notify_all();
    }

    // A line, unless it would take the recording past its size bound: then
    // the note that ends it.
    Put put_line(std::string& line) {
        QString why;
        if (written + line.size() + kNoteRoom > limit) {
            std::string note = bound_note(limit);
            const Put result = put_raw(note, &why);
            std::lock_guard lock(mutex);
            ended = true;
            if (result == Put::Failed) failure = why;
            return result;
        }
        const Put result = put_raw(line, &why);
        if (result == Put::Failed) {
            std::lock_guard lock(mutex);
            failure = why;
        }
        return result;
    }
};

LineRecording::~LineRecording() { end_writer(false); }

std::string LineRecording::format_line(Clock::time_point when, LineDirection direction,
                                       std::string_view bytes, bool ended_by_cr) {
    std::string line = time_stamp(when) + (direction == LineDirection::Sent ? " > " : " < ");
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
    if (!ended_by_cr) line += '\\';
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

void LineRecording::set_size_limit(std::uint64_t bytes) { size_limit_ = std::max(bytes, kMinSizeLimit); }

bool LineRecording::start(const QString& path, const QString& port, QString* error) {
    stop();
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const OutputOpen opened = open_operator_output(path, true);
    switch (opened.refusal) {
    case OutputOpen::Refusal::None: break;
    case OutputOpen::Refusal::NotFileOrPipe: return fail(kNotFileOrPipe);
    case OutputOpen::Refusal::NoReader:
        return fail(QStringLiteral("nobody reads this pipe: start its reader first"));
    case OutputOpen::Refusal::System: return fail(system_text(opened.error));
    }
    const QByteArray name = QFile::encodeName(path);
    auto writer = std::make_shared<Writer>();
    writer->fd = opened.fd;
    writer->regular = opened.regular();
    writer->limit = size_limit_;
    writer->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (writer->wake < 0) return fail(system_text(errno));

    std::string header = QStringLiteral("%4%1 started %2; > sent, < received, times in seconds of %3\n")
                             .arg(port, QDateTime::currentDateTime().toString(Qt::ISODateWithMs), clock_name_,
                                  QLatin1String(kHeaderStart))
                             .toStdString();
    if (writer->regular) {
        // A recording before that was cut off mid-line ends here first.
        if (ends_mid_line(name, opened)) header.insert(0, "\n");
        writer->end = opened.size;
        // Written at once, so that a file that takes nothing is refused here.
        QString why;
        if (writer->put_raw(header, &why) == Writer::Put::Failed) return fail(why);
    } else {
        // A pipe's writer thread takes it; a reader that went away meanwhile
        // must not end the program.
        writer->enqueue(std::move(header));
    }

    notifier_ = std::make_unique<QObject>();
    writer->notify = notifier_.get();
    writer->on_end = [this] { writer_ended(); };
    path_ = path;
    pending_[0].clear();
    pending_[1].clear();
    writer_ = writer;
    thread_ = std::thread([writer] { writer->run(); });
    return true;
}

void LineRecording::stop() { end_writer(true); }

void LineRecording::end_writer(bool tell) {
    if (!writer_) return;
    // A frame or reply cut off without its CR is kept too.
    const auto now = Clock::now();
    if (!pending_[0].empty()) flush_pending(LineDirection::Sent, now, false);
    if (!pending_[1].empty()) flush_pending(LineDirection::Received, now, false);
    const std::shared_ptr<Writer> writer = std::move(writer_);
    bool done = false;
    QString failure;
    {
        std::unique_lock lock(writer->mutex);
        writer->stopping = true;
        writer->give_up_at = Clock::now() + kStopBound;
        writer->wake_up();
        // The writer gives up on a full pipe at give_up_at; beyond that only
        // a write stuck in the kernel (a hung disk) can hold it.
        done = writer->done_changed.wait_until(lock, writer->give_up_at + kStopBound / 5,
                                               [&] { return writer->done; });
        writer->notify = nullptr;
        failure = writer->failure;
    }
    if (done)
        thread_.join();
    else
        thread_.detach();  // it owns its share of the writer and closes the file when the write returns
    notifier_.reset();
    if (tell && !failure.isEmpty()) report(failure);
}

void LineRecording::writer_ended() {
    if (!writer_) return;
    const std::shared_ptr<Writer> writer = std::move(writer_);
    thread_.join();  // it has posted this as its last step
    // Called from one of the notifier's events: it goes once that is over.
    notifier_.release()->deleteLater();
    pending_[0].clear();
    pending_[1].clear();
    QString failure;
    {
        std::lock_guard lock(writer->mutex);
        failure = writer->failure;
    }
    if (!failure.isEmpty()) report(failure);
}

void LineRecording::report(const QString& failure) const {
    show_message(QStringLiteral("The recording of the line to %1 has stopped: %2").arg(path_, failure),
                 MessageOwner::None);
}

void LineRecording::record(LineDirection direction, const char* data, qint64 n, Clock::time_point when) {
    if (!writer_) return;
    std::string& pending = pending_[direction == LineDirection::Sent ? 0 : 1];
    for (qint64 i = 0; i < n; ++i) {
        if (data[i] == '\r') {
            flush_pending(direction, when, true);
            continue;
        }
        if (pending.size() == kMaxLineBytes) flush_pending(direction, when, false);
        pending += data[i];
    }
}

void LineRecording::flush_pending(LineDirection direction, Clock::time_point when, bool ended_by_cr) {
    std::string& pending = pending_[direction == LineDirection::Sent ? 0 : 1];
    writer_->enqueue(format_line(when, direction, pending, ended_by_cr) + '\n');
    pending.clear();
}

bool LineRecording::is_header(std::string_view text) { return text.starts_with(kHeaderStart); }

std::optional<LineRecording::Line> LineRecording::parse_line(std::string_view text) {
    // "<seconds>.<six digits> <'>' or '<'> <text>[   [<hex bytes>]]"
    Line line;
    std::size_t i = 0;
    const std::optional<std::int64_t> stamp = parse_time_stamp(text, &i);
    if (!stamp || i + 3 > text.size()) return std::nullopt;
    if (text[i] != ' ' || (text[i + 1] != '>' && text[i + 1] != '<') || text[i + 2] != ' ')
        return std::nullopt;
    line.micros = *stamp;
    line.direction = text[i + 1] == '>' ? LineDirection::Sent : LineDirection::Received;
    const std::string_view rest = text.substr(i + 3);

    // The text with its escapes undone; whether a byte was written in hex.
    struct Text {
        std::string bytes;
        bool hex_escape = false;
        bool ended_by_cr = true;
    };
    const auto decode = [](std::string_view written) -> std::optional<Text> {
        Text out;
        for (std::size_t k = 0; k < written.size(); ++k) {
            const char c = written[k];
            if (c != '\\') {
                if (!printable(static_cast<unsigned char>(c))) return std::nullopt;
                out.bytes += c;
                continue;
            }
            if (k + 1 == written.size()) {
                out.ended_by_cr = false;  // the lone backslash at the end
            } else if (written[k + 1] == '\\') {
                out.bytes += '\\';
                ++k;
            } else if (written[k + 1] == 'x' && k + 3 < written.size() && hex_digit(written[k + 2]) >= 0 &&
                       hex_digit(written[k + 3]) >= 0) {
                out.bytes += static_cast<char>(hex_digit(written[k + 2]) * 16 + hex_digit(written[k + 3]));
                out.hex_escape = true;
                k += 3;
            } else {
                return std::nullopt;
            }
        }
        return out;
    };

    // Bytes that are not all printable are listed in hex as well, and
    // those count; a line of printable bytes may end in what looks like a
    // list and is its text.
    std::optional<Text> decoded;
    if (const std::size_t open = rest.rfind("   ["); open != std::string_view::npos && rest.ends_with(']')) {
        decoded = decode(rest.substr(0, open));
        if (decoded && decoded->hex_escape) {
            const std::string_view hex = rest.substr(open + 4, rest.size() - open - 5);
            std::string listed;
            for (std::size_t k = 0; k < hex.size(); k += 3) {
                const int hi = hex_digit(hex[k]), lo = k + 1 < hex.size() ? hex_digit(hex[k + 1]) : -1;
                if (hi < 0 || lo < 0 || (k + 2 < hex.size() && hex[k + 2] != ' ')) return std::nullopt;
                listed += static_cast<char>(hi * 16 + lo);
            }
            if (listed != decoded->bytes) return std::nullopt;
        } else {
            decoded.reset();
        }
    }
    if (!decoded) decoded = decode(rest);
    if (!decoded) return std::nullopt;
    line.ended_by_cr = decoded->ended_by_cr;
    line.bytes = std::move(decoded->bytes);
    return line;
}

}  // namespace snake
