#pragma once
// The serial line as the gait lab models it: frames go out one after the
// other at the line's rate, and at the moment a frame's last byte arrives
// the simulated board takes it, as the controller would: a width set by it
// (SW, SG, SC, or a channel enabled) takes effect then.
#include "link/wire_clock.h"
#include "sim/board.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>

namespace snake {

inline constexpr double kModelledLineBaud = wire::kDefaultBaud;

// A width that reached the far end.
struct ArrivedWidth {
    double at_s = 0;
    int channel = 0;
    int width = 0;
};

class ModelledLine {
public:
    explicit ModelledLine(double baud = kModelledLineBaud) : byte_s_(wire::byte_seconds(baud)) {}

    // The frame is handed to the line at now; it arrives once every byte
    // before it and its own have gone out. Returns the arrival.
    double send(const std::string& frame, double now);

    // Widths the board took from frames that arrived at or before t, in
    // order; removed from the queue.
    bool next_arrived(double t, ArrivedWidth* out);
    // The far end as the frames arrived so far left it.
    const sim::BoardState& board() const { return board_.state(); }
    // Bytes handed to the line so far.
    double bytes_sent() const { return bytes_; }
    // Bytes that have gone out by t (no earlier than the last send): those
    // handed over less what still waits or travels.
    double bytes_carried(double t) const { return bytes_ - std::max(0.0, free_at_ - t) / byte_s_; }
    // Bytes a second the line can carry.
    double capacity() const { return 1 / byte_s_; }

private:
    double byte_s_;
    double free_at_ = 0;
    double bytes_ = 0;
    struct InFlight {
        double at_s = 0;
        std::string frame;
    };
    std::deque<InFlight> in_flight_;
    std::deque<ArrivedWidth> arrived_;
    sim::Board board_;
};

}  // namespace snake
