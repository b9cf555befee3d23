#include "replay/modelled_line.h"

#include <cstdio>

namespace snake {

double ModelledLine::send(const std::string& frame, double now) {
    free_at_ = std::max(free_at_, now) + static_cast<double>(frame.size()) * byte_s_;
    bytes_ += static_cast<double>(frame.size());
    int channel = 0;
    unsigned width = 0;
    if (frame.size() == std::size_t{wire::kWidthFrameBytes} &&
        std::sscanf(frame.c_str(), "SW0%1d%4x\r", &channel, &width) == 2)
        pending_.push_back({free_at_, channel, static_cast<int>(width)});
    return free_at_;
}

bool ModelledLine::next_arrived(double t, ArrivedWidth* out) {
    if (pending_.empty() || pending_.front().at_s > t) return false;
    *out = pending_.front();
    pending_.pop_front();
    return true;
}

}  // namespace snake
