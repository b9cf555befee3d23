#pragma once

// Serves a simulated Board on a pseudo-terminal, so the console (or a serial
// terminal) can open the device path like a real USB serial adapter.

#include "sim/board.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace snake::sim {

class PtyController {
public:
    using Clock = std::chrono::steady_clock;
    using FrameListener = std::function<void(std::string_view frame, Clock::time_point when)>;
    using ReplyListener = std::function<void(std::string_view reply, Clock::time_point when)>;

    // Replies queued beyond this while the client is not reading are dropped,
    // so a stalled client can never stall or bloat the board.
    static constexpr std::size_t kMaxPendingReplyBytes = 64 * 1024;

    PtyController();
    ~PtyController();
    PtyController(const PtyController&) = delete;
    PtyController& operator=(const PtyController&) = delete;

    // Creates the pseudo-terminal and starts serving it. Once only.
    bool start(std::string* error);
    // Stops serving and closes the pseudo-terminal: a client on the device sees
    // it vanish (hang-up / EIO). Safe to call more than once.
    void stop();

    std::string device_path() const;  // e.g. "/dev/pts/5"; empty before start
    BoardState snapshot() const;      // thread-safe copy
    std::uint64_t bytes_received() const { return bytes_received_; }
    std::uint64_t bytes_sent() const { return bytes_sent_; }

    // Both are called on the serving thread, after the replies went out; the
    // frame listener for every complete frame, the reply listener for every
    // non-empty reply (right after its frame). Set them before start().
    void set_frame_listener(FrameListener listener);
    void set_reply_listener(ReplyListener listener);

private:
    struct Exchange {
        std::string frame;
        std::string reply;
    };

    void serve();
    void handle_input(std::string_view bytes);
    void queue_reply(const std::string& reply);
    void flush_pending();
    void close_fds();

    int master_fd_ = -1;
    int slave_fd_ = -1;  // kept open so the master never sees a hang-up
    int wake_read_fd_ = -1;
    int wake_write_fd_ = -1;
    std::string device_path_;
    std::thread thread_;

    mutable std::mutex mutex_;  // guards board_
    Board board_;

    // Serving thread only.
    std::vector<Exchange> exchanges_;
    std::string pending_;

    std::atomic<std::uint64_t> bytes_received_{0};
    std::atomic<std::uint64_t> bytes_sent_{0};
    FrameListener frame_listener_;
    ReplyListener reply_listener_;
};

}  // namespace snake::sim
