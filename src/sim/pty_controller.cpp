#include "sim/pty_controller.h"

#include "link/wire_clock.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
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

timespec to_timespec(std::chrono::nanoseconds d) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d);
    return {static_cast<time_t>(seconds.count()), static_cast<long>((d - seconds).count())};
}

}  // namespace

PtyController::PtyController() {
    set_baud(kDefaultBaud);
    board_.set_frame_observer([this](std::string_view frame, std::string_view reply) {
        if (frame_listener_ || reply_listener_)
            exchanges_.push_back({std::string(frame), std::string(reply)});
    });
}

PtyController::~PtyController() { stop(); }

void PtyController::set_frame_listener(FrameListener listener) { frame_listener_ = std::move(listener); }

void PtyController::set_reply_listener(ReplyListener listener) { reply_listener_ = std::move(listener); }

void PtyController::set_baud(int baud) {
    // The serving thread reads the pace without a lock.
    if (thread_.joinable()) return;
    byte_time_ = wire::byte_time<Clock::duration>(baud);
}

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
    // Named, so that top and perf tell the line from the physics.
    pthread_setname_np(pthread_self(), "sim line");
    for (;;) {
        send_due();
        // Each direction asks poll only for what its line may carry now and
        // otherwise sleeps until its line is free, so a waiting board costs
        // no CPU and bytes not yet due stay in the terminal.
        const Clock::time_point now = Clock::now();
        short events = 0;
        Clock::time_point wake = Clock::time_point::max();
        // Bytes already waiting are taken a few at a time, once the line has
        // carried them all: a wake-up for every byte cost more than the
        // board's work. Their times are still each byte's own, and the last
        // byte before a pause is never held back.
        const std::size_t batch = std::min(rx_waiting_, kBytesPerRead);
        const Clock::time_point readable =
            paced() && batch > 1 ? rx_free_ + static_cast<Clock::rep>(batch - 1) * byte_time_ : rx_free_;
        if (now >= readable)
            events |= POLLIN;
        else
            wake = readable;
        if (!pending_.empty()) {
            if (tx_stalled_)
                events |= POLLOUT;
            else
                wake = std::min(wake, tx_free_);
        }
        timespec timeout{};
        if (wake != Clock::time_point::max())
            timeout = to_timespec(std::max(wake - now, Clock::duration::zero()));

        pollfd fds[2] = {
            {master_fd_, events, 0},
            {wake_read_fd_, POLLIN, 0},
        };
        // ppoll: a byte at 9600 baud lasts about a millisecond, finer than
        // poll's timeout can tell.
        if (ppoll(fds, 2, wake == Clock::time_point::max() ? nullptr : &timeout, nullptr) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents & POLLOUT) {
            // A line held up by a full client buffer does not make up for
            // the lost time with a burst.
            tx_stalled_ = false;
            tx_free_ = std::max(tx_free_, Clock::now());
        }
        if (fds[0].revents & POLLIN) {
            if (take_input()) continue;
            return;  // the terminal is gone; nothing left to serve
        }
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
    }
}

bool PtyController::take_input() {
    char buffer[4096];
    const Clock::time_point now = Clock::now();
    // Bytes that were already waiting follow the previous ones without a gap,
    // even when this thread woke late; bytes that came to an idle line start
    // now, however long the line was quiet.
    const Clock::time_point first = paced() && rx_waiting_ > 0 ? rx_free_ : std::max(rx_free_, now);
    std::size_t want = sizeof buffer;
    if (paced()) {
        // One byte at once (the line is free, so a lone byte is never held
        // back), then one more for every byte's time that has passed.
        const Clock::duration elapsed = std::max(now - first, Clock::duration::zero());
        want = std::min<std::size_t>(want, 1 + static_cast<std::size_t>(elapsed / byte_time_));
    }

    const ssize_t got = read(master_fd_, buffer, want);
    if (got < 0) return errno == EAGAIN || errno == EINTR;
    if (got == 0) return false;
    int waiting = 0;
    rx_waiting_ =
        ioctl(master_fd_, FIONREAD, &waiting) == 0 && waiting > 0 ? static_cast<std::size_t>(waiting) : 0;
    const auto count = static_cast<std::size_t>(got);
    if (paced()) rx_free_ = first + static_cast<Clock::rep>(count) * byte_time_;

    // Frame by frame, so each is reported at the moment its last byte was
    // taken, with the byte count up to it.
    std::string_view bytes(buffer, count);
    std::size_t taken = 0;
    while (!bytes.empty()) {
        const std::size_t cr = bytes.find('\r');
        const std::size_t length = cr == std::string_view::npos ? bytes.size() : cr + 1;
        taken += length;
        const Clock::time_point when =
            paced() ? first + static_cast<Clock::rep>(taken - 1) * byte_time_ : now;
        handle_input(bytes.substr(0, length), when);
        bytes.remove_prefix(length);
    }
    return true;
}

void PtyController::handle_input(std::string_view bytes, Clock::time_point when) {
    bytes_received_ += bytes.size();
    std::string replies;
    {
        std::lock_guard lock(mutex_);
        replies = board_.feed(bytes);
    }
    queue_reply(replies, when);

    // Listeners run outside the lock so they may call snapshot().
    for (const Exchange& e : exchanges_) {
        if (frame_listener_) frame_listener_(e.frame, when);
        if (reply_listener_ && !e.reply.empty()) reply_listener_(e.reply, when);
    }
    exchanges_.clear();
}

void PtyController::queue_reply(const std::string& reply, Clock::time_point when) {
    if (reply.empty() || pending_.size() + reply.size() > kMaxPendingReplyBytes) return;
    // An idle line starts the reply the moment its frame was in.
    if (pending_.empty()) tx_free_ = std::max(tx_free_, when);
    pending_ += reply;
}

void PtyController::send_due() {
    if (pending_.empty() || tx_stalled_) return;
    std::size_t allowed = pending_.size();
    if (paced()) {
        const Clock::time_point now = Clock::now();
        if (now < tx_free_) return;
        allowed = std::min<std::size_t>(allowed, 1 + static_cast<std::size_t>((now - tx_free_) / byte_time_));
    }
    while (allowed > 0) {
        const ssize_t n = write(master_fd_, pending_.data(), allowed);
        if (n > 0) {
            const auto sent = static_cast<std::size_t>(n);
            bytes_sent_ += sent;
            pending_.erase(0, sent);
            allowed -= sent;
            if (paced()) tx_free_ += static_cast<Clock::rep>(sent) * byte_time_;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            tx_stalled_ = true;  // poll reports when there is room again
            return;
        } else {
            pending_.clear();  // cannot be delivered; do not retry forever
            return;
        }
    }
}

}  // namespace snake::sim
