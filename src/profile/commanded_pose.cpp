#include "profile/commanded_pose.h"

namespace snake {

namespace {

std::optional<int> hex_width(std::string_view digits) {
    if (digits.size() != 4) return std::nullopt;
    int value = 0;
    for (const char c : digits) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
    }
    return value;
}

// "0c": the link writes channels as a 0 and one digit.
std::optional<int> channel_digits(std::string_view digits) {
    if (digits.size() != 2 || digits[0] != '0' || digits[1] < '0' || digits[1] > '9') return std::nullopt;
    return digits[1] - '0';
}

}  // namespace

void CommandedPose::note_frame(std::string_view frame) {
    if (frame.size() < 2) return;
    const std::string_view code = frame.substr(0, 2);
    const std::string_view args = frame.substr(2);
    if (code == "SW" && args.size() == 6) {
        const auto channel = channel_digits(args.substr(0, 2));
        const auto width = hex_width(args.substr(2));
        if (!channel || !width) return;
        widths_[size_t(*channel)] = *width;
    } else if ((code == "SG" && args.size() == 4) || (code == "SC" && args.empty())) {
        const auto width = code == "SC" ? std::optional<int>(servo::kCentreWidth) : hex_width(args);
        if (!width) return;
        widths_.fill(*width);
    } else if ((code == "SE" || code == "SD") && args.size() == 2) {
        const auto channel = channel_digits(args);
        if (!channel) return;
        enabled_[size_t(*channel)] = code == "SE";
    } else if ((code == "SO" || code == "SF") && args.empty()) {
        servos_on_ = code == "SO";
    } else {
        return;
    }
    ++changes_;
}

std::optional<int> CommandedPose::width(int channel) const {
    return servo::valid_channel(channel) ? widths_[size_t(channel)] : std::nullopt;
}

std::optional<bool> CommandedPose::enabled(int channel) const {
    return servo::valid_channel(channel) ? enabled_[size_t(channel)] : std::nullopt;
}

}  // namespace snake
