// Fuzzes the simulated controller's frame parser with any bytes on its line.
// The input is fed twice: whole to one board, and in pieces to another (the
// first byte chooses the piece size), since a pseudo-terminal hands over
// frames in arbitrary slices; both boards must end in the same state with the
// same replies. After every feed: at most kMaxFrameBytes are held, every reply
// is a whole line, and no width outside 500..2500 is ever taken on.
#include "check.h"
#include "sim/board.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using snake::fuzz::require;
using snake::sim::Board;

void check_state(const Board& board) {
    require(board.buffered_bytes() <= snake::sim::kMaxFrameBytes,
            "the board keeps more than a frame's bytes");
    const snake::sim::BoardState& s = board.state();
    require(s.frames_malformed <= s.frames_received, "more malformed frames than frames");
    for (const snake::sim::ChannelState& c : s.channels)
        require(c.width >= snake::sim::kMinWidth && c.width <= snake::sim::kMaxWidth,
                "a channel took a width outside 500..2500");
    for (int v : s.cycle_values) require(v >= 0 && v <= 0xff, "a cycle-test value is not one byte");
}

// Replies are lines: "ERR reason" or the frame followed by " OK", each ended
// by CR.
void check_replies(std::string_view replies) {
    require(replies.empty() || replies.back() == '\r', "a reply does not end in CR");
    while (!replies.empty()) {
        const std::size_t cr = replies.find('\r');
        const std::string_view line = replies.substr(0, cr);
        require(line.starts_with("ERR ") || line.ends_with(" OK"), "a reply is neither ERR nor OK");
        replies.remove_prefix(cr + 1);
    }
}

void watch_frames(Board& board) {
    board.set_frame_observer([&board](std::string_view frame, std::string_view reply) {
        require(frame.size() <= snake::sim::kMaxFrameBytes, "an observed frame is longer than the buffer");
        // The reply follows feedback as it is after the frame.
        require(reply.empty() == !board.state().feedback,
                "a reply came with feedback off, or none with it on");
        if (!reply.empty() && !reply.starts_with("ERR "))
            require(reply == std::string(frame) + " OK\r", "an OK reply does not repeat its frame");
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    Board whole;
    watch_frames(whole);
    const std::string whole_replies = whole.feed(input);
    check_state(whole);
    check_replies(whole_replies);
    const auto crs = static_cast<std::uint64_t>(std::count(input.begin(), input.end(), '\r'));
    require(whole.state().frames_received == crs, "frames received differ from the CRs fed");

    Board pieces;
    watch_frames(pieces);
    const std::size_t step = size == 0 ? 1 : std::size_t{data[0]} % 9 + 1;
    std::string piece_replies;
    for (std::size_t at = 0; at < size; at += step) {
        const std::string reply = pieces.feed(input.substr(at, step));
        check_state(pieces);
        check_replies(reply);
        piece_replies += reply;
    }
    require(pieces.state() == whole.state(), "feeding in pieces ends in another state");
    require(pieces.buffered_bytes() == whole.buffered_bytes(), "feeding in pieces keeps other bytes");
    require(piece_replies == whole_replies, "feeding in pieces gives other replies");
    return 0;
}
