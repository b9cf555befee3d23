#pragma once
// The far end of a pseudo-terminal that takes bytes no faster than a serial
// line carries them (960 bytes per second for 9600 baud 8N1), the way a UART
// drains its driver's queue. What it has not taken yet waits in the
// terminal, so a sender that outruns the line fills a real queue. Each byte
// is kept with the moment it was taken.
#include "support/pty.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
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
        auto next = Clock::now();
        while (!stop_) {
            const auto now = Clock::now();
            int wait_ms = -1;
            if (now < next) wait_ms = int(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
            pollfd fds[2] = {{wait_ms < 0 ? peer_.master() : -1, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, wait_ms < 0 ? -1 : wait_ms) < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
            if (Clock::now() < next || !(fds[0].revents & POLLIN)) continue;
            char byte;
            if (::read(peer_.master(), &byte, 1) != 1) continue;
            const auto when = Clock::now();
            {
                std::lock_guard lock(mutex_);
                taken_ += byte;
                times_.push_back(when);
            }
            next = std::max(next, when - byte_time_) + byte_time_;
        }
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
