#include "replay/modelled_line.h"

#include <utility>

namespace snake {

double ModelledLine::send(const std::string& frame, double now) {
    free_at_ = std::max(free_at_, now) + static_cast<double>(frame.size()) * byte_s_;
    bytes_ += static_cast<double>(frame.size());
    in_flight_.push_back({free_at_, frame});
    return free_at_;
}

bool ModelledLine::next_arrived(double t, ArrivedWidth* out) {
    while (arrived_.empty()) {
        if (in_flight_.empty() || in_flight_.front().at_s > t) return false;
        const InFlight f = std::move(in_flight_.front());
        in_flight_.pop_front();
        // The board's own reading of the frame; its replies go nowhere (the
        // lab runs without feedback). A channel that is driven and whose
        // width changed, or that became driven, moves.
        const sim::BoardState before = board_.state();
        board_.feed(f.frame);
        const sim::BoardState& after = board_.state();
        for (std::size_t i = 0; i < after.channels.size(); ++i) {
            const sim::ChannelState& was = before.channels[i];
            const sim::ChannelState& now = after.channels[i];
            if (now.driven && (!was.driven || was.width != now.width))
                arrived_.push_back({f.at_s, static_cast<int>(i), now.width});
        }
    }
    *out = arrived_.front();
    arrived_.pop_front();
    return true;
}

}  // namespace snake
