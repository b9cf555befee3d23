#pragma once

// The simulated servo-controller board: takes the raw bytes the console sends
// and returns the bytes the board answers. Pure protocol, no I/O.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace snake::sim {

inline constexpr int kChannelCount = 10;
inline constexpr int kCentreWidth = 1500;
inline constexpr int kMinWidth = 500;
inline constexpr int kMaxWidth = 2500;

// Bytes kept while waiting for CR. The longest real frame is 8 bytes; a longer
// run is garbage, so it is cut off here to keep memory bounded.
inline constexpr std::size_t kMaxFrameBytes = 31;

struct ChannelState {
    bool enabled = false;
    int width = kCentreWidth;
    bool driven = false;  // enabled or given a width since power-up

    bool operator==(const ChannelState&) const = default;
};

struct BoardState {
    std::array<ChannelState, kChannelCount> channels{};
    bool servos_on = false;
    bool feedback = false;
    bool cycle_test = false;
    std::array<int, 2> cycle_values{0, 0};  // the two bytes of the last "YT"
    std::uint64_t frames_received = 0;      // every CR, malformed ones included
    std::uint64_t frames_malformed = 0;

    bool operator==(const BoardState&) const = default;
};

class Board {
public:
    // Called once per complete frame with the frame's bytes (without CR; for an
    // over-long frame, the part that was kept) and the reply it produced
    // (empty when feedback is off or the frame is "FF").
    using FrameObserver = std::function<void(std::string_view frame, std::string_view reply)>;

    Board();

    // Consumes any bytes; returns the reply bytes to send back, in order.
    std::string feed(std::string_view bytes);

    const BoardState& state() const { return state_; }
    std::size_t buffered_bytes() const { return buffer_.size(); }

    void set_frame_observer(FrameObserver observer);

private:
    std::string finish_frame();

    BoardState state_;
    std::string buffer_;
    bool overflowed_ = false;
    FrameObserver observer_;
};

}  // namespace snake::sim
