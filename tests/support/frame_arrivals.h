#pragma once
// Every frame the simulated controller receives, with the moment it arrived:
// the pace of scripts and gaits measured where the frames land, at the far
// end of the port.
#include "sim/pty_controller.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace snake::testing {

class FrameArrivals {
public:
    struct Arrival {
        std::string frame;
        sim::PtyController::Clock::time_point when;
    };

    // Becomes the controller's frame listener; call before it starts serving.
    void attach(sim::PtyController& controller) {
        controller.set_frame_listener(
            [this](std::string_view frame, sim::PtyController::Clock::time_point when) {
                std::lock_guard lock(mutex_);
                arrivals_.push_back({std::string(frame), when});
            });
    }
    std::vector<Arrival> all() const {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }
    // The arrivals so far, forgotten here.
    std::vector<Arrival> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(arrivals_, {});
    }

private:
    mutable std::mutex mutex_;
    std::vector<Arrival> arrivals_;
};

}  // namespace snake::testing
