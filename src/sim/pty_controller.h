#pragma once

// Serves a simulated Board on a pseudo-terminal, so the console (or a serial
// terminal) can open the device path like a real USB serial adapter.
//
// Like the real board behind its 9600 baud 8N1 line, it takes bytes off the
// line and sends its replies no faster than the line carries them, each
// direction at its own pace: a console that asks more of the line than it can
// carry sees a robot that lags. What it has not yet taken waits in the
// pseudo-terminal, whose buffer fills the way a UART driver's queue does.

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

    // Replies queued beyond this while the client is not reading (or the line
    // lags behind them) are dropped, so a stalled client can never stall or
    // bloat the board.
    static constexpr std::size_t kMaxPendingReplyBytes = 64 * 1024;
    // Of the bytes waiting in the terminal, at most this many are taken at
    // one wake-up (at 9600 baud: a wake-up every 8 ms while frames queue).
    static constexpr std::size_t kBytesPerRead = 8;
    // The real board's line.
    static constexpr int kDefaultBaud = 9600;

    PtyController();
    ~PtyController();
    PtyController(const PtyController&) = delete;
    PtyController& operator=(const PtyController&) = delete;

    // The line's rate (kDefaultBaud unless set): 8N1 carries baud / 10 bytes
    // a second each way. 0 (or less) takes and sends bytes as fast as the
    // terminal moves them, for tests that pump megabytes. Set before start();
    // ignored afterwards.
    void set_baud(int baud);

    // Creates the pseudo-terminal and starts serving it. Once only.
    bool start(std::string* error);
    // Stops serving and closes the pseudo-terminal: a client on the device sees
    // it vanish (hang-up / EIO). Safe to call more than once.
    void stop();

    std::string device_path() const;  // e.g. "/dev/pts/5"; empty before start
    BoardState snapshot() const;      // thread-safe copy
    // Bytes taken off the line, and written to it, so far.
    std::uint64_t bytes_received() const { return bytes_received_; }
    std::uint64_t bytes_sent() const { return bytes_sent_; }

    // Both are called on the serving thread with the moment the frame's last
    // byte was taken off the line (bytes_received() counts up to that byte);
    // the frame listener for every complete frame, the reply listener for
    // every non-empty reply (right after its frame, with the same moment; the
    // reply then goes out at the line's pace). Set them before start().
    void set_frame_listener(FrameListener listener);
    void set_reply_listener(ReplyListener listener);

private:
    struct Exchange {
        std::string frame;
        std::string reply;
    };

    void serve();
    bool take_input();
    void handle_input(std::string_view bytes, Clock::time_point when);
    void queue_reply(const std::string& reply, Clock::time_point when);
    void send_due();
    void close_fds();
    bool paced() const { return byte_time_ > Clock::duration::zero(); }

    int master_fd_ = -1;
    int slave_fd_ = -1;  // kept open so the master never sees a hang-up
    int wake_read_fd_ = -1;
    int wake_write_fd_ = -1;
    std::string device_path_;
    std::thread thread_;

    mutable std::mutex mutex_;  // guards board_
    Board board_;

    // One byte's time on the line; zero when unlimited. Fixed once started.
    Clock::duration byte_time_;

    // Serving thread only.
    std::vector<Exchange> exchanges_;
    std::string pending_;
    // When each direction of the line is free for its next byte.
    Clock::time_point rx_free_{};
    Clock::time_point tx_free_{};
    std::size_t rx_waiting_ = 0;  // bytes still waiting in the terminal after the last read
    bool tx_stalled_ = false;     // the client's buffer is full: wait for room

    std::atomic<std::uint64_t> bytes_received_{0};
    std::atomic<std::uint64_t> bytes_sent_{0};
    FrameListener frame_listener_;
    ReplyListener reply_listener_;
};

}  // namespace snake::sim
