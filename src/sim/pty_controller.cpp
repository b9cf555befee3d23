#include "sim/pty_controller.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace snake::sim {
namespace {

std::string errno_text(const char* what, int err) {
    return std::string(what) + ": " + std::generic_category().message(err);
}

bool add_fd_flags(int fd, int fd_flags, int status_flags) {
    const int fdf = fcntl(fd, F_GETFD);
    const int stf = fcntl(fd, F_GETFL);
    return fdf >= 0 && stf >= 0 && fcntl(fd, F_SETFD, fdf | fd_flags) == 0 &&
           fcntl(fd, F_SETFL, stf | status_flags) == 0;
}

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

PtyController::PtyController() {
    board_.set_frame_observer([this](std::string_view frame, std::string_view reply) {
        if (frame_listener_ || reply_listener_)
            exchanges_.push_back({std::string(frame), std::string(reply)});
    });
}

PtyController::~PtyController() { stop(); }

void PtyController::set_frame_listener(FrameListener listener) { frame_listener_ = std::move(listener); }

void PtyController::set_reply_listener(ReplyListener listener) { reply_listener_ = std::move(listener); }

std::string PtyController::device_path() const { return device_path_; }

BoardState PtyController::snapshot() const {
    std::lock_guard lock(mutex_);
    return board_.state();
}

bool PtyController::start(std::string* error) {
    if (master_fd_ >= 0 || thread_.joinable()) {
        if (error) *error = "already started";
        return false;
    }
    auto fail = [&](const char* what, int err) {
        if (error) *error = errno_text(what, err);
        close_fds();
        return false;
    };

    master_fd_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_fd_ < 0) return fail("posix_openpt", errno);
    // Non-blocking: a client that does not read must not stall the board.
    if (!add_fd_flags(master_fd_, FD_CLOEXEC, O_NONBLOCK)) return fail("fcntl", errno);
    if (grantpt(master_fd_) != 0) return fail("grantpt", errno);
    if (unlockpt(master_fd_) != 0) return fail("unlockpt", errno);
    char name[128];
    if (const int rc = ptsname_r(master_fd_, name, sizeof name); rc != 0) return fail("ptsname", rc);

    slave_fd_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_fd_ < 0) return fail(name, errno);
    termios tio{};
    if (tcgetattr(slave_fd_, &tio) != 0) return fail("tcgetattr", errno);
    cfmakeraw(&tio);
    if (tcsetattr(slave_fd_, TCSANOW, &tio) != 0) return fail("tcsetattr", errno);

    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail("pipe", errno);
    wake_read_fd_ = wake[0];
    wake_write_fd_ = wake[1];

    device_path_ = name;
    thread_ = std::thread(&PtyController::serve, this);
    return true;
}

void PtyController::stop() {
    if (thread_.joinable()) {
        // One byte into an empty pipe: cannot fail or block.
        const char wake = 1;
        [[maybe_unused]] const ssize_t n = write(wake_write_fd_, &wake, 1);
        thread_.join();
    }
    close_fds();
}

void PtyController::close_fds() {
    close_fd(master_fd_);
    close_fd(slave_fd_);
    close_fd(wake_read_fd_);
    close_fd(wake_write_fd_);
}

void PtyController::serve() {
    char buffer[4096];
    for (;;) {
        pollfd fds[2] = {
            {master_fd_, static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0},
            {wake_read_fd_, POLLIN, 0},
        };
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents & POLLOUT) flush_pending();
        if (fds[0].revents & POLLIN) {
            const ssize_t got = read(master_fd_, buffer, sizeof buffer);
            if (got > 0) {
                handle_input(std::string_view(buffer, static_cast<std::size_t>(got)));
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            return;  // the terminal is gone; nothing left to serve
        }
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
    }
}

void PtyController::handle_input(std::string_view bytes) {
    const auto when = Clock::now();
    bytes_received_ += bytes.size();
    std::string replies;
    {
        std::lock_guard lock(mutex_);
        replies = board_.feed(bytes);
    }
    queue_reply(replies);
    flush_pending();

    // Listeners run outside the lock so they may call snapshot().
    for (const Exchange& e : exchanges_) {
        if (frame_listener_) frame_listener_(e.frame, when);
        if (reply_listener_ && !e.reply.empty()) reply_listener_(e.reply, when);
    }
    exchanges_.clear();
}

void PtyController::queue_reply(const std::string& reply) {
    if (pending_.size() + reply.size() <= kMaxPendingReplyBytes) pending_ += reply;
}

void PtyController::flush_pending() {
    while (!pending_.empty()) {
        const ssize_t n = write(master_fd_, pending_.data(), pending_.size());
        if (n > 0) {
            bytes_sent_ += static_cast<std::uint64_t>(n);
            pending_.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            return;  // poll reports when there is room again
        } else {
            pending_.clear();  // cannot be delivered; do not retry forever
            return;
        }
    }
}

}  // namespace snake::sim
