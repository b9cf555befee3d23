/*
 * Opens, reads and writes files whose paths an operator gives, and explains refusals by what the
 * path turns out to be. Reading accepts regular files up to a size limit, saving replaces a file
 * as a whole, and the output opener also accepts pipes and hands back a descriptor with the facts
 * of what was opened. Both openers use non-blocking mode and judge the kind by fstat on the
 * descriptor, because the name may point elsewhere a moment later.
 */
#include "base/safe_file.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace snake {

QString file_kind(mode_t mode) {
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISFIFO(mode)) return QStringLiteral("a pipe (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    if (S_ISREG(mode)) return QStringLiteral("a file");
    return QStringLiteral("not a regular file");
}

namespace {

QString not_a_file(const QString& path, mode_t mode) {
    return QStringLiteral("%1 is %2, not a file that can be read.").arg(path, file_kind(mode));
}

// doing is a participle that completes the sentence, as in "cannot be opened".
QString system_error(const QString& path, const char* doing, int error) {
    if (error == ENOENT) return QStringLiteral("%1 does not exist.").arg(path);
    return QStringLiteral("%1 cannot be %2: %3.").arg(path, QLatin1String(doing), qt_error_string(error));
}

// Closes the descriptor on every way out of the reader, the early returns included.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

FileRead read_operator_file(const QString& path, qint64 max_bytes) {
    FileRead result;
    const QByteArray name = QFile::encodeName(path);
    if (path.isEmpty()) {
        result.error = QStringLiteral("No file was named.");
        return result;
    }
    // O_NONBLOCK: a FIFO or a device is opened at once instead of waiting
    // for a writer or a carrier; it is refused below by what it is.
    const Descriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        // Saved at once, because the stat below may overwrite errno.
        const int error = errno;
        struct stat info {};
        // A socket cannot be opened at all (ENXIO): say what it is instead.
        if (error == ENXIO && ::stat(name.constData(), &info) == 0)
            result.error = not_a_file(path, info.st_mode);
        else
            result.error = system_error(path, "opened", error);
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        result.error = system_error(path, "examined", errno);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.error = not_a_file(path, info.st_mode);
        return result;
    }
    const auto too_big = [&] {
        return QStringLiteral("%1 is larger than the %2 bytes such a file may have.")
            .arg(path)
            .arg(max_bytes);
    };
    // Spares reading a file that already admits to being too large; the count after the loop
    // decides for the rest.
    if (info.st_size > max_bytes) {
        result.error = too_big();
        return result;
    }
    // Read to the end, however large fstat said it was: some regular files
    // (those of /proc) say 0 and still hold text.
    const qint64 limit = max_bytes + 1;
    QByteArray bytes;
    // One byte more than the stated size lets the end show without growing the buffer: a 10-byte
    // file gets 11 bytes, reads 10, and the next read returns 0. The limit is max_bytes + 1 for a
    // like reason: with 100 allowed, a 101st byte proves the file too large.
    bytes.resize(qsizetype(std::min<qint64>(std::max<qint64>(info.st_size, 0) + 1, limit)));
    qint64 have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (have >= limit) break;
            // A file that states size 0 starts with a 1-byte buffer, and once that is full goes on
            // with 1 * 2 + 4096 = 4098, or the limit if that is smaller.
            bytes.resize(qsizetype(std::min<qint64>(have * 2 + 4096, limit)));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + have, size_t(bytes.size() - have));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.error = system_error(path, "read", errno);
            return result;
        }
        if (n == 0) break;
        have += n;
    }
    if (have > max_bytes) {
        result.error = too_big();
        return result;
    }
    bytes.resize(qsizetype(have));
    result.bytes = std::move(bytes);
    return result;
}

// Returns an empty string on success, otherwise a reason without the path, for the caller to build
// into a sentence.
QString save_operator_file(const QString& path, const QByteArray& bytes) {
    if (path.isEmpty()) return QStringLiteral("no file was named");
    struct stat named {};
    // A failed stat is let through, since the file may not exist yet.
    if (::stat(QFile::encodeName(path).constData(), &named) == 0 && !S_ISREG(named.st_mode))
        return QStringLiteral("it is %1, not a file").arg(file_kind(named.st_mode));
    QSaveFile file(path);
    // The bytes go to a temporary file that takes the name only in commit. A failed open or a
    // short write skips commit, so the old content stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString why = file.errorString();
        return why.isEmpty() ? QStringLiteral("it could not be written") : why;
    }
    return {};
}

bool OutputOpen::regular() const { return S_ISREG(mode); }

OutputOpen open_operator_output(const QString& path, bool append) {
    OutputOpen out;
    // Closes whatever is open and resets fd, so a refused result carries no descriptor. Callers
    // pass errno as an argument, which reads it before close can change it.
    const auto refuse = [&out](OutputOpen::Refusal why, int error = 0) {
        if (out.fd >= 0) ::close(out.fd);
        out.fd = -1;
        out.refusal = why;
        out.error = error;
        return out;
    };
    if (path.isEmpty()) return refuse(OutputOpen::Refusal::System, ENOENT);
    const QByteArray name = QFile::encodeName(path);
    struct stat named {};
    // Looked at before opening, so that a device found here is not opened at all. If nothing has
    // the name, O_CREAT below makes the file.
    if (::stat(name.constData(), &named) == 0) {
        out.mode = named.st_mode;
        if (!S_ISREG(named.st_mode) && !S_ISFIFO(named.st_mode))
            return refuse(OutputOpen::Refusal::NotFileOrPipe);
    }
    // Without O_TRUNC the existing content stays, and without append writing starts at its
    // beginning. O_NONBLOCK remains set on the descriptor, so a write to a full pipe fails with
    // EAGAIN instead of waiting.
    const int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (append ? O_APPEND : 0);
    out.fd = ::open(name.constData(), flags, 0644);
    if (out.fd < 0) {
        // Without blocking, a pipe nobody reads cannot be opened for writing.
        if (errno == ENXIO) return refuse(OutputOpen::Refusal::NoReader);
        return refuse(OutputOpen::Refusal::System, errno);
    }
    // The kind of what was opened, not of the name looked at before.
    struct stat opened {};
    if (::fstat(out.fd, &opened) != 0) return refuse(OutputOpen::Refusal::System, errno);
    out.mode = opened.st_mode;
    if (!S_ISREG(opened.st_mode) && !S_ISFIFO(opened.st_mode))
        return refuse(OutputOpen::Refusal::NotFileOrPipe);
    // Device and inode together identify the file whatever name led to it. The descriptor now
    // belongs to the caller, who must close it.
    out.device = opened.st_dev;
    out.inode = opened.st_ino;
    out.size = opened.st_size;
    return out;
}

}  // namespace snake
