#pragma once
// The far end of a pseudo-terminal that takes bytes no faster than a serial
// line carries them (960 bytes per second for 9600 baud 8N1), the way a UART
// drains its driver's queue. What it has not taken yet waits in the
// terminal, so a sender that outruns the line fills a real queue. Each byte
// is kept with the moment the line took it.
//
// A UART runs on its own clock; this thread may not be scheduled on time on
// a busy machine. So the line's moments are kept apart from the thread's:
// each byte goes at its slot, one byte time after the one before, or once it
// can have arrived (after the terminal was last seen empty), whichever is
// later. A thread that wakes late takes every byte whose slot has passed at
// once, with those slots' moments. The count of bytes taken may lag the line
// while the thread waits to run; the moments do not.
#include "support/pty.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <utility>
#include <vector>

namespace snake::testing {

class PacedReader {
public:
    using Clock = std::chrono::steady_clock;

    explicit PacedReader(int bytes_per_second = 960)
        : byte_time_(std::chrono::nanoseconds(1'000'000'000 / bytes_per_second)) {
        if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
        thread_ = std::thread([this] { serve(); });
    }
    ~PacedReader() {
        stop_ = true;
        if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
        thread_.join();
        for (int fd : wake_)
            if (fd >= 0) ::close(fd);
    }
    PacedReader(const PacedReader&) = delete;
    PacedReader& operator=(const PacedReader&) = delete;

    bool ok() const { return peer_.ok() && wake_[0] >= 0; }
    const std::string& device() const { return peer_.device(); }
#ifdef QT_CORE_LIB
    QString path() const { return peer_.path(); }
#endif

    std::size_t bytes_taken() const {
        std::lock_guard lock(mutex_);
        return taken_.size();
    }
    std::string taken() const {
        std::lock_guard lock(mutex_);
        return taken_;
    }
    // When the byte at index was taken off the line.
    Clock::time_point taken_at(std::size_t index) const {
        std::lock_guard lock(mutex_);
        return times_.at(index);
    }
    // Bytes taken after moment.
    std::size_t bytes_taken_after(Clock::time_point moment) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (auto t : times_) n += t > moment;
        return n;
    }

private:
    void serve() {
        auto next = Clock::now();  // the line's next free slot
        auto empty_at = next;      // the terminal was last seen empty then
        while (!stop_) {
            const auto now = Clock::now();
            int waiting = 0;
            if (::ioctl(peer_.master(), FIONREAD, &waiting) != 0) return;
            if (waiting <= 0) {
                // Look again within a byte time, so that a byte's arrival is
                // known that closely when the thread runs on time.
                empty_at = now;
                if (!wait_for(peer_.master(), byte_time_)) return;
                continue;
            }
            const auto first = std::max(next, empty_at);
            if (now < first) {
                if (!wait_for(-1, first - now)) return;
                continue;
            }
            const auto due = std::size_t((now - first) / byte_time_) + 1;
            char bytes[256];
            const ssize_t got =
                ::read(peer_.master(), bytes, std::min({due, std::size_t(waiting), sizeof bytes}));
            if (got <= 0) continue;
            {
                std::lock_guard lock(mutex_);
                for (ssize_t i = 0; i < got; ++i) {
                    taken_ += bytes[i];
                    times_.push_back(first + i * byte_time_);
                }
            }
            next = first + got * byte_time_;
        }
    }

    // Waits up to timeout for fd to become readable (none: -1) or for the
    // stop; false on the stop or an error.
    bool wait_for(int fd, Clock::duration timeout) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
        const timespec ts{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::ppoll(fds, 2, &ts, nullptr) < 0 && errno != EINTR) return false;
        return !fds[1].revents;
    }

    PtyPeer peer_;
    const Clock::duration byte_time_;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::string taken_;
    std::vector<Clock::time_point> times_;
    std::thread thread_;
};

}  // namespace snake::testing
