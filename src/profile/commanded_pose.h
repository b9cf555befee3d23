#pragma once
// The commanded pose: per channel the last pulse width and enable state that
// anything sent (buttons, scripts, gaits, sliders, the drive), taken from
// each frame as the line writes it, so that no sender can be missed. Nothing
// is known of a channel until a frame has said something about it.
#include "base/command_facts.h"
#include "base/servo_facts.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace snake {

class CommandedPose {
public:
    // One frame as it went out: SW, SG and SC set widths, SE and SD enable
    // states, SO and SF the servos' power. Others change nothing.
    void note(const CommandFacts& sent);

    std::optional<int> width(int channel) const;
    std::optional<bool> enabled(int channel) const;
    std::optional<bool> servos_on() const { return servos_on_; }
    // Counts every change, so a viewer can tell whether to look again.
    std::uint64_t changes() const { return changes_; }

private:
    std::array<std::optional<int>, servo::kChannels> widths_{};
    std::array<std::optional<bool>, servo::kChannels> enabled_{};
    std::optional<bool> servos_on_;
    std::uint64_t changes_ = 0;
};

}  // namespace snake
