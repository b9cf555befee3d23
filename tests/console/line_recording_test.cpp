// The recording of the line against files and readers that misbehave: a pipe
// nobody reads, a reader that stops reading or goes away, a disk that fills,
// a file cut off mid-line, and the size bound.
#include "console/line_recording.h"

#include "support/recorders.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace snake;
using snake::testing::MessageRecorder;

namespace {

// The read end of a named pipe, opened first so that the recording finds a
// reader; it reads only when told.
class PipeReader {
public:
    PipeReader() : path_(dir_.filePath(QStringLiteral("line.pipe"))) {
        const QByteArray name = QFile::encodeName(path_);
        // O_NONBLOCK lets the read end open before there is a writer; a blocking open would wait
        // here for one. If the pipe cannot be made or opened, fd_ stays -1 and ok() is false.
        if (::mkfifo(name.constData(), 0600) == 0) fd_ = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
    }
    ~PipeReader() { close(); }
    // Two copies would close the same descriptor, and the second close could hit one that has been
    // reused since.
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    bool ok() const { return fd_ >= 0; }
    const QString& path() const { return path_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        // Resetting it lets a test close the reader early: the destructor calls close() again and
        // then finds nothing to do.
        fd_ = -1;
    }
    // Reads until nothing has come for quiet_ms, or until the writer closed.
    std::string read_until_quiet(int quiet_ms) {
        std::string text;
        for (;;) {
            pollfd in{fd_, POLLIN, 0};
            // Covers a timeout and a failed poll alike. The quiet time starts anew for each piece,
            // so the whole read can take much longer than quiet_ms while data keeps coming.
            if (::poll(&in, 1, quiet_ms) <= 0) return text;
            char buffer[65536];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) return text;  // 0: the writer closed its end
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    // Declared before path_, which is built from it in the constructor. The destructor closes the
    // descriptor first, and only then is the folder removed with the pipe in it.
    QTemporaryDir dir_;
    QString path_;
    int fd_ = -1;
};

// Runs rescue on a thread of its own if it is not disarmed within a few
// seconds: a test of "does not wait" fails instead of hanging.
class Watchdog {
public:
    explicit Watchdog(std::function<void()> rescue)
        : thread_([this, rescue = std::move(rescue)] {
              std::unique_lock lock(mutex_);
              // The predicate is checked under the lock before waiting, so disarming before this
              // thread gets here is not missed, and a spurious wakeup does not count as disarming.
              if (changed_.wait_for(lock, std::chrono::seconds(10), [this] { return disarmed_; })) return;
              fired_ = true;
              // Released before the rescue runs, so that fired() can take the mutex meanwhile. It
              // then waits in join until the rescue is through.
              lock.unlock();
              rescue();
          }) {}
    ~Watchdog() { fired(); }
    // Disarms it; true when it had to step in.
    bool fired() {
        {
            std::lock_guard lock(mutex_);
            disarmed_ = true;
        }
        changed_.notify_all();
        // fired() runs again from the destructor after a test has called it, and a thread can be
        // joined only once. After the join nothing else writes fired_, so it is read without the
        // lock.
        if (thread_.joinable()) thread_.join();
        return fired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool disarmed_ = false;
    bool fired_ = false;
    // Must stay the last member: the thread starts as soon as it is constructed and uses the
    // mutex, the condition and both flags at once.
    std::thread thread_;
};

// Files of this process may grow to bytes while it lives; a write beyond
// fails (EFBIG) as on a full disk, instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        // Ignored before the limit is lowered and restored only after it is lifted, so that at no
        // moment can a write over the limit raise the signal with its default action, which ends
        // the process.
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        // Only the soft limit changes. The hard limit stays as it was, so the destructor can raise
        // the soft one again without privileges.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before_{};
    void (*previous_handler_)(int) = nullptr;
};

// Adds the CR that ends a line on the wire. Without it the recording would take the next frame as
// more of the same line.
void send(LineRecording& recording, const std::string& frame) {
    const std::string bytes = frame + '\r';
    recording.record(LineDirection::Sent, bytes.data(), static_cast<qint64>(bytes.size()));
}

// The number makes a frame recognizable, so that order and gaps can be checked. The longest here,
// for 11999, has 207 bytes and stays below the 256 at which a line is cut.
std::string frame(int i) { return "SW" + std::to_string(i) + std::string(200, 'x'); }

// A file that cannot be opened reads as empty, so an empty result alone does not prove that the
// file exists.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a recording holds: its notes and the text of its traffic lines. Any
// line that is neither, or a last line without its end, is kept as broken.
struct Lines {
    QStringList notes, traffic, broken;
    int lost = 0;  // the lines the notes say were lost
};

Lines parse(const QByteArray& bytes) {
    static const QRegularExpression traffic(QStringLiteral(R"(^\d+\.\d{6} [<>] (.*)$)"));
    static const QRegularExpression lost(QStringLiteral(R"(^# (\d+) lines lost here)"));
    Lines lines;
    // Text that ends with a line end splits into its lines and one empty piece; anything else in
    // the last piece is a line cut short. That piece is dropped below either way. Latin-1 keeps
    // one character for each byte, and empty input still gives one piece, so last() is valid.
    QStringList all = QString::fromLatin1(bytes).split(u'\n');
    if (!all.last().isEmpty()) lines.broken << QStringLiteral("no line end: ") + all.last();
    all.removeLast();
    for (const QString& line : all) {
        if (line.startsWith(QLatin1String("# "))) {
            lines.notes << line;
            const QRegularExpressionMatch m = lost.match(line);
            // A note such as "# 37 lines lost here" adds 37, so several gaps in one recording sum
            // up.
            if (m.hasMatch()) lines.lost += m.captured(1).toInt();
        } else if (const QRegularExpressionMatch m = traffic.match(line); m.hasMatch()) {
            // The text is kept as it stands in the file, escapes and cut mark included; parse does
            // not undo them.
            lines.traffic << m.captured(1);
        } else {
            lines.broken << line;
        }
    }
    return lines;
}

TEST(LineRecordingTargets, WhatCannotTakeARecordingIsRefusedAtOnceWithTheReason) {
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("nobody_reads"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString full = dir.filePath(QStringLiteral("full.log"));
    // Creates the file empty, so that the check at the end can tell whether a refused start left
    // something in it.
    QFile(full).open(QIODevice::WriteOnly);
    const struct {
        const char* name;
        QString path;
        rlim_t file_size_limit;  // 0: none
        const char* reason;
    } cases[] = {
        {"a pipe without a reader", pipe, 0, "nobody reads this pipe"},
        {"a device", QStringLiteral("/dev/full"), 0, "a regular file or a pipe"},
        {"a folder", dir.path(), 0, "a regular file or a pipe"},
        {"a folder that does not exist", dir.filePath(QStringLiteral("missing/line.log")), 0, "No such file"},
        {"a file that takes nothing more", full, 1, "File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineRecording recording;
        QString error;
        // Starts as true, so that only a start that really returned false passes the check.
        bool started = true;
        {
            // Nothing to rescue: a start that waits for a reader hangs the test.
            std::optional<FileSizeLimit> limit;
            // The limit lasts for this block only and is lifted before the checks. At a limit of 1
            // a single byte could still be written, and the file must be found empty all the same.
            if (c.file_size_limit > 0) limit.emplace(c.file_size_limit);
            started = recording.start(c.path, QStringLiteral("/dev/ttyUSB0"), &error);
        }
        EXPECT_FALSE(started);
        EXPECT_FALSE(recording.running());
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
    EXPECT_EQ(read_file(full), QByteArray()) << "nothing written to a file that was refused";
}

TEST(LineRecordingReaders, AReaderThatStopsReadingHoldsUpNeitherTheLineNorStop) {
    PipeReader reader;
    ASSERT_TRUE(reader.ok());
    LineRecording recording;
    QString error;
    ASSERT_TRUE(recording.start(reader.path(), QStringLiteral("/dev/ttyUSB0"), &error))
        << error.toStdString();
    // Far more than the pipe and the queue hold together.
    constexpr int kFrames = 12000;
    {
        // If recording or stopping blocks on the full pipe, the watchdog drains it from its own
        // thread. That frees the writer, and the test fails instead of hanging.
        Watchdog watchdog([&] { reader.read_until_quiet(1000); });
        for (int i = 0; i < kFrames; ++i) send(recording, frame(i));
        recording.stop();
        EXPECT_FALSE(watchdog.fired()) << "recording or stopping waited for the reader";
    }
    EXPECT_FALSE(recording.running());
    // stop() has closed the writing end, so this takes what the pipe still held and then meets the
    // end of the stream. No broken line means that stopping did not leave half a line in the pipe.
    const Lines lines = parse(QByteArray::fromStdString(reader.read_until_quiet(1000)));
    EXPECT_TRUE(lines.broken.isEmpty()) << lines.broken.join(u'\n').toStdString();
    ASSERT_FALSE(lines.notes.isEmpty());
    EXPECT_TRUE(lines.notes.first().startsWith(QLatin1String("# recording of /dev/ttyUSB0 started ")));
    ASSERT_FALSE(lines.traffic.isEmpty());
    EXPECT_LT(lines.traffic.size(), kFrames) << "the reader took no more than the pipe held";
    // What arrived is the first frames, in order.
    for (int i = 0; i < lines.traffic.size(); ++i)
        ASSERT_EQ(lines.traffic[i].toStdString(), frame(i)) << "line " << i;
}

TEST(LineRecordingReaders, LinesLostWhileTheReaderLaggedAreCountedWhereTheyWereLost) {
    PipeReader reader;
    ASSERT_TRUE(reader.ok());
    LineRecording recording;
    QString error;
    ASSERT_TRUE(recording.start(reader.path(), QStringLiteral("/dev/ttyUSB0"), &error))
        << error.toStdString();
    constexpr int kFrames = 12000;
    for (int i = 0; i < kFrames; ++i) send(recording, frame(i));
    // The reader catches up with what the pipe and the queue kept...
    std::string text = reader.read_until_quiet(1000);
    // ...and the next frame is written after a note of what was lost.
    send(recording, "SC");
    std::string rest;
    // Reads on a second thread while stop() runs, so that the last note and SC have a reader. It
    // ends when the writer closes, and rest may be used only after the join.
    std::thread reading([&] { rest = reader.read_until_quiet(5000); });  // until the writer closes
    recording.stop();
    reading.join();
    text += rest;

    const Lines lines = parse(QByteArray::fromStdString(text));
    EXPECT_TRUE(lines.broken.isEmpty()) << lines.broken.join(u'\n').toStdString();
    // The header, then a note for each stretch of lines lost: one when the
    // writer keeps its pace, more when a busy machine slows it now and then.
    ASSERT_GE(lines.notes.size(), 2) << lines.notes.join(u'\n').toStdString();
    EXPECT_GT(lines.lost, 0);
    // The one extra is SC: if 9000 of the 12000 frames were lost, 3001 traffic lines must have
    // arrived.
    EXPECT_EQ(lines.traffic.size() + lines.lost, kFrames + 1) << "every frame is written or counted";
    ASSERT_FALSE(lines.traffic.isEmpty());
    EXPECT_EQ(lines.traffic.last(), QStringLiteral("SC"));
    const QStringList file_lines = QString::fromLatin1(text).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(file_lines.size(), 2);
    // SC is the last line, so the last note must come directly before it. The empty piece after
    // the final line end was skipped in the split.
    EXPECT_EQ(file_lines[file_lines.size() - 2], lines.notes.last())
        << "the count stands where lines are missing";
}

TEST(LineRecordingFailures, AFailedWriteEndsTheRecordingWithOneMessage) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        bool pipe;
        const char* reason;
    } cases[] = {
        {"the disk fills", false, "File too large"},
        {"the pipe's reader goes away", true, "the reader of the pipe went away"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PipeReader reader;
        ASSERT_TRUE(reader.ok());
        const QString path = c.pipe ? reader.path() : dir.filePath(QStringLiteral("disk.log"));
        MessageRecorder messages;
        LineRecording recording;
        QString error;
        ASSERT_TRUE(recording.start(path, QStringLiteral("/dev/ttyUSB0"), &error)) << error.toStdString();
        std::optional<FileSizeLimit> disk;
        if (c.pipe) {
            reader.read_until_quiet(200);  // the header
            // This was the pipe's only reader, so the next write to it fails.
            reader.close();
        } else {
            // Set after start, so the header is already in the file and 1500 more bytes fit. A
            // line takes at least 215 bytes (11 for time and direction, 203 for the frame, 1 for
            // the line end), so six fit at most and a later one hits the limit partway.
            disk.emplace(static_cast<rlim_t>(QFile(path).size() + 1500));
        }
        for (int i = 0; i < 200 && recording.running(); ++i) {
            send(recording, frame(i));
            // Lets events queued for this thread be handled between frames, so that the loop can
            // see the recording end.
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !recording.running(); }, 5000));
        for (int i = 0; i < 10; ++i) send(recording, frame(i));  // after the end: nothing more
        QCoreApplication::processEvents();
        // The limit holds for the whole process, so it is lifted before the checks below print or
        // read.
        disk.reset();
        ASSERT_EQ(messages.messages.size(), 1) << messages.messages.join(u'\n').toStdString();
        EXPECT_TRUE(messages.messages[0].contains(path)) << messages.messages[0].toStdString();
        EXPECT_TRUE(messages.messages[0].contains(QLatin1String(c.reason)))
            << messages.messages[0].toStdString();
        if (!c.pipe) {
            const Lines lines = parse(read_file(path));
            // The write that failed may have put down part of a line, and that part must not
            // remain in the file.
            EXPECT_TRUE(lines.broken.isEmpty()) << "the file ends on a whole line";
            EXPECT_FALSE(lines.traffic.isEmpty());
        }
    }
}

TEST(LineRecordingFiles, EachRecordingStartsOnALineOfItsOwnWithItsHeader) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("line.log"));
    {
        QFile cut(path);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write("12.000001 > SW03");  // an earlier recording cut off mid-line
    }
    LineRecording recording;
    QString error;
    for (const char* port : {"/dev/ttyUSB0", "/dev/ttyUSB1"}) {
        ASSERT_TRUE(recording.start(path, QString::fromLatin1(port), &error)) << error.toStdString();
        send(recording, "SO");
        recording.stop();
    }
    const QStringList lines = QString::fromLatin1(read_file(path)).split(u'\n');
    // The six are the cut line, a header and an SO for each of the two recordings, and the empty
    // piece after the last line end. The first header stands on its own line although the old text
    // had no line end, so start() has to supply one.
    ASSERT_EQ(lines.size(), 6) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("12.000001 > SW03"));
    EXPECT_TRUE(lines[1].startsWith(QLatin1String("# recording of /dev/ttyUSB0 started ")));
    EXPECT_TRUE(lines[2].endsWith(QLatin1String(" > SO")));
    EXPECT_TRUE(lines[3].startsWith(QLatin1String("# recording of /dev/ttyUSB1 started ")));
    EXPECT_TRUE(lines[4].endsWith(QLatin1String(" > SO")));
    EXPECT_EQ(lines[5], QString()) << "the file ends with a line end";
}

TEST(LineRecordingFiles, ASizeBoundEndsTheRecordingWithANote) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("line.log"));
    MessageRecorder messages;
    LineRecording recording;
    recording.set_size_limit(LineRecording::kMinSizeLimit);
    QString error;
    ASSERT_TRUE(recording.start(path, QStringLiteral("/dev/ttyUSB0"), &error)) << error.toStdString();
    // At 215 bytes or more a line, 100 frames come to over 21000 bytes, far beyond the bound of
    // 4096.
    constexpr int kFrames = 100;
    for (int i = 0; i < kFrames; ++i) send(recording, frame(i));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !recording.running(); }, 5000)) << "it ends by itself";
    const QByteArray bytes = read_file(path);
    // The header and the closing note count towards the bound too, so traffic has to stop while
    // there is still room for the note.
    EXPECT_LE(bytes.size(), qsizetype(LineRecording::kMinSizeLimit));
    const Lines lines = parse(bytes);
    EXPECT_TRUE(lines.broken.isEmpty());
    ASSERT_EQ(lines.notes.size(), 2);
    EXPECT_EQ(lines.notes.last(),
              QStringLiteral("# recording ended: it reached its size bound of 4096 bytes"));
    ASSERT_FALSE(lines.traffic.isEmpty());
    EXPECT_LT(lines.traffic.size(), kFrames);
    for (int i = 0; i < lines.traffic.size(); ++i) EXPECT_EQ(lines.traffic[i].toStdString(), frame(i));
    EXPECT_TRUE(messages.messages.isEmpty()) << "an ending asked for is no failure";
    // The bound counts per recording: the next one starts afresh.
    ASSERT_TRUE(recording.start(path, QStringLiteral("/dev/ttyUSB0"), &error)) << error.toStdString();
    send(recording, "SC");
    recording.stop();
    EXPECT_EQ(parse(read_file(path)).traffic.last(), QStringLiteral("SC"));
}

TEST(LineRecordingFiles, ALineWithoutItsCrIsMarkedWhetherCutAtItsLengthOrAtStop) {
    const std::string a(300, 'A');
    const std::string b(LineRecording::kMaxLineBytes, 'B');
    // The 300 bytes split into 256 with a backslash as the cut mark and the remaining 44. A line
    // of exactly the maximum gets no mark, so it may be cut only when a further byte other than CR
    // arrives. A backslash in the data is doubled, which keeps it apart from the mark.
    const struct {
        const char* name;
        std::string bytes;
        QStringList lines;
    } cases[] = {
        {"longer than a line",
         a + '\r',
         {QString::fromStdString(a.substr(0, 256)) + u'\\', QString::fromStdString(a.substr(256))}},
        {"exactly a line long", b + '\r', {QString::fromStdString(b)}},
        {"cut off at stop", "SW03\rSW0", {QStringLiteral("SW03"), QStringLiteral("SW0\\")}},
        {"a backslash of its own", "a\\\r", {QStringLiteral("a\\\\")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("line.log"));
        LineRecording recording;
        QString error;
        ASSERT_TRUE(recording.start(path, QStringLiteral("/dev/ttyUSB0"), &error)) << error.toStdString();
        recording.record(LineDirection::Received, c.bytes.data(), qint64(c.bytes.size()));
        recording.stop();
        EXPECT_EQ(parse(read_file(path)).traffic, c.lines);
    }
}

TEST(RecordedLines, ReadBackAsTheyWereWritten) {
    // The hard cases are lines whose own bytes resemble the format: a trailing backslash next to
    // the cut mark, a line feed inside a line, and text that looks like the hex list. Each must
    // come back with the same bytes and the same ended flag.
    const struct {
        LineDirection direction;
        std::string bytes;
        bool ended;
    } cases[] = {{LineDirection::Sent, "SW0305dc", true},
                 {LineDirection::Received, "SW0305dc OK", true},
                 {LineDirection::Sent, "a\\b", true},
                 {LineDirection::Received, std::string("ok\nSW\x01\xff", 7), true},
                 {LineDirection::Sent, "SW03", false},
                 {LineDirection::Sent, "ends\\", false},
                 {LineDirection::Sent, "", true},
                 // Printable bytes that look like the hex list are text.
                 {LineDirection::Sent, "A   [41]", true},
                 {LineDirection::Received, "A   [41]", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string text = LineRecording::format_line(
            LineRecording::Clock::time_point(std::chrono::microseconds(12345678901)), c.direction, c.bytes,
            c.ended);
        const std::optional<LineRecording::Line> back = LineRecording::parse_line(text);
        ASSERT_TRUE(back.has_value()) << text;
        // Written as seconds with six decimals, this is 12345.678901, and it must come back to the
        // exact microsecond.
        EXPECT_EQ(back->micros, 12345678901);
        EXPECT_EQ(back->direction, c.direction);
        EXPECT_EQ(back->bytes, c.bytes);
        EXPECT_EQ(back->ended_by_cr, c.ended);
    }
    // A line is refused as a whole and not repaired. In one of these the text stands for the bytes
    // 61 01 while its hex list says 61 63. The last would be about 10 to the 19th microseconds,
    // above the signed 64-bit maximum of about 9.22 times 10 to the 18th.
    for (const char* garbage : {"", "# recording of x", "12.5 > SO", "12.500000 ? SO", "12.500000 > S\x01",
                                "12.500000 > a\\x01   [61 63]", "12.500000 > a\\q", "x12.500000 > SO",
                                // Seconds beyond 64 bits of microseconds.
                                "9999999999999.000000 > SO"}) {
        SCOPED_TRACE(garbage);
        EXPECT_FALSE(LineRecording::parse_line(garbage).has_value());
    }
}

}  // namespace
