/*
 * Opens the operator's output early and fills it later in one go. open notes the file's kind, its
 * device and inode, and whether the open created it; write empties a regular file, sends the bytes
 * and closes. The destructor uses the same notes to remove a created file that was never written.
 * A second write needs a new open, because the first leaves fd_ at -1.
 */
#include "gait_lab/lab_output.h"

#include "base/safe_file.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace snake::lab {

namespace {

std::string reason(int error) {
    if (error == EPIPE) return "the reader of the pipe went away";
    return std::strerror(error);
}

}  // namespace

LabOutput::~LabOutput() {
    // Worked out before close(), which resets fd_: a descriptor still open here means that write
    // was never called.
    const bool remove = created_ && fd_ >= 0;
    close();
    if (remove) ::unlink(QFile::encodeName(QString::fromStdString(path_)).constData());
}

bool LabOutput::open(const std::string& option, const std::string& path, std::string* error) {
    close();
    option_ = option;
    path_ = path;
    const QString name = QString::fromStdString(path);
    // This must come before the open, which may create the file and so hide that it was not there.
    struct stat before {};
    const bool existed = ::stat(QFile::encodeName(name).constData(), &before) == 0;
    const OutputOpen opened = open_operator_output(name, false);
    const std::string at = option + ": " + path;
    switch (opened.refusal) {
    case OutputOpen::Refusal::None: break;
    case OutputOpen::Refusal::NotFileOrPipe:
        *error = at + " is " + file_kind(opened.mode).toStdString() + ", not a file or a pipe to write to";
        return false;
    case OutputOpen::Refusal::NoReader:
        *error = at + " is a pipe (FIFO) that nobody reads: start its reader first";
        return false;
    case OutputOpen::Refusal::System:
        *error = at + " cannot be written: " + reason(opened.error);
        return false;
    }
    fd_ = opened.fd;
    regular_ = opened.regular();
    created_ = regular_ && !existed;
    device_ = opened.device;
    inode_ = opened.inode;
    // The open did not wait; the writes may: a pipe's reader takes its time.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

bool LabOutput::same_file_as(const LabOutput& other) const {
    return is_open() && other.is_open() && device_ == other.device_ && inode_ == other.inode_;
}

bool LabOutput::write(const QByteArray& bytes, std::string* error) {
    const auto fail = [&](int e) {
        *error = "cannot write " + option_ + " " + path_ + ": " + reason(e);
        close();
        return false;
    };
    if (fd_ < 0) return fail(EBADF);
    // The old content goes only now, when the new bytes are ready; a pipe cannot be truncated.
    if (regular_ && ::ftruncate(fd_, 0) != 0) return fail(errno);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing would loop for ever, so it counts as a full disk.
        if (n <= 0) return fail(n < 0 ? errno : ENOSPC);
        done += n;
    }
    // fd_ is cleared first so that fail does not close the same number twice.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(errno);
    return true;
}

void LabOutput::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace snake::lab
