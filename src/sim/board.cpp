#include "sim/board.h"

#include <optional>
#include <utility>

namespace snake::sim {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

struct FrameKind {
    std::string_view code;
    std::size_t length;  // whole frame without CR
};

constexpr FrameKind kFrameKinds[] = {
    {"SO", 2}, {"SF", 2}, {"SE", 4}, {"SD", 4}, {"SC", 2}, {"SG", 6},
    {"SW", 8}, {"YT", 6}, {"YF", 2}, {"FE", 2}, {"FF", 2},
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Strict: every character must be a hex digit (no sign, blank or "0x").
std::optional<int> parse_hex(std::string_view digits) {
    int value = 0;
    for (char c : digits) {
        const int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + d;
    }
    return value;
}

// Channel fields are "0" followed by one decimal digit.
std::optional<int> parse_channel(std::string_view field) {
    if (field.size() != 2 || field[0] != '0' || field[1] < '0' || field[1] > '9') return std::nullopt;
    return field[1] - '0';
}

bool valid_width(int width) { return width >= kMinWidth && width <= kMaxWidth; }

// Applies one frame to the state. Returns the reason it was rejected, or an
// empty view when it was applied. A rejected frame leaves the state untouched.
std::string_view apply_frame(BoardState& s, std::string_view frame) {
    if (frame.empty()) return "empty frame";
    const std::string_view code = frame.substr(0, 2);
    const FrameKind* kind = nullptr;
    for (const FrameKind& k : kFrameKinds)
        if (k.code == code) kind = &k;
    if (kind == nullptr) return "unknown command";
    if (frame.size() != kind->length) return "bad length";
    const std::string_view args = frame.substr(2);

    if (code == "SO" || code == "SF") {
        s.servos_on = code == "SO";
    } else if (code == "SE" || code == "SD") {
        const auto ch = parse_channel(args);
        if (!ch) return "bad channel";
        ChannelState& c = s.channels[static_cast<std::size_t>(*ch)];
        c.enabled = code == "SE";
        if (c.enabled) c.driven = true;
    } else if (code == "SC" || code == "SG") {
        const auto width = code == "SC" ? std::optional<int>(kCentreWidth) : parse_hex(args);
        if (!width) return "bad value";
        if (!valid_width(*width)) return "out of range";
        for (ChannelState& c : s.channels) {
            c.width = *width;
            c.driven = true;
        }
    } else if (code == "SW") {
        const auto ch = parse_channel(args.substr(0, 2));
        if (!ch) return "bad channel";
        const auto width = parse_hex(args.substr(2));
        if (!width) return "bad value";
        if (!valid_width(*width)) return "out of range";
        ChannelState& c = s.channels[static_cast<std::size_t>(*ch)];
        c.width = *width;
        c.driven = true;
    } else if (code == "YT") {
        const auto first = parse_hex(args.substr(0, 2));
        const auto second = parse_hex(args.substr(2, 2));
        if (!first || !second) return "bad value";
        s.cycle_test = true;
        s.cycle_values = {*first, *second};
    } else if (code == "YF") {
        s.cycle_test = false;  // the values stay, showing what ran last
    } else if (code == "FE" || code == "FF") {
        s.feedback = code == "FE";
    }
    return {};
}

}  // namespace

Board::Board() { buffer_.reserve(kMaxFrameBytes); }

void Board::set_frame_observer(FrameObserver observer) { observer_ = std::move(observer); }

std::string Board::feed(std::string_view bytes) {
    std::string replies;
    for (char c : bytes) {
        if (c == kLf) continue;  // terminals send CR LF
        if (c == kCr) {
            replies += finish_frame();
            continue;
        }
        if (buffer_.size() < kMaxFrameBytes)
            buffer_.push_back(c);
        else
            overflowed_ = true;
    }
    return replies;
}

std::string Board::finish_frame() {
    ++state_.frames_received;
    // The reply depends on feedback as it is after the frame: "FE" is answered,
    // "FF" is not.
    const std::string_view reason = overflowed_ ? std::string_view("too long") : apply_frame(state_, buffer_);
    std::string reply;
    if (!reason.empty()) {
        ++state_.frames_malformed;
        if (state_.feedback) {
            reply = "ERR ";
            reply += reason;
            reply += kCr;
        }
    } else if (state_.feedback) {
        reply = buffer_ + " OK" + kCr;
    }
    if (observer_) observer_(buffer_, reply);
    buffer_.clear();
    overflowed_ = false;
    return reply;
}

}  // namespace snake::sim
