/*
 * Folds each sent frame into the last known widths, enable states and servo power, which the
 * getters hand out, with nullopt for a channel out of range or not yet mentioned.
 */
#include "profile/commanded_pose.h"

namespace snake {

void CommandedPose::note(const CommandFacts& sent) {
    using Code = CommandFacts::Code;
    switch (sent.code) {
    case Code::SW:
        if (!servo::valid_channel(sent.channel)) return;
        widths_[size_t(sent.channel)] = sent.width;
        break;
    case Code::SG: widths_.fill(sent.width); break;
    case Code::SC: widths_.fill(servo::kCentreWidth); break;
    case Code::SE:
    case Code::SD:
        if (!servo::valid_channel(sent.channel)) return;
        enabled_[size_t(sent.channel)] = sent.code == Code::SE;
        break;
    case Code::SO:
    case Code::SF: servos_on_ = sent.code == Code::SO; break;
    default: return;
    }
    // Reached only by frames that set something, even to the same value; a bad channel or another
    // code has returned already.
    ++changes_;
}

std::optional<int> CommandedPose::width(int channel) const {
    return servo::valid_channel(channel) ? widths_[size_t(channel)] : std::nullopt;
}

std::optional<bool> CommandedPose::enabled(int channel) const {
    return servo::valid_channel(channel) ? enabled_[size_t(channel)] : std::nullopt;
}

}  // namespace snake
