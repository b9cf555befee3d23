/*
 * Decides what becomes of a width under a channel's limits. Widths the console chose go through
 * held_at_limits and come back changed if need be, while typed ones are passed or refused with a
 * text and are not altered here.
 */
#include "profile/width_rule.h"

#include <algorithm>
#include <cstdint>

namespace snake {

namespace {

// Needs lowest <= highest, as std::clamp does. A width exactly on a limit is not marked as held.
// The result lies between two ints, so the cast loses nothing.
PlacedWidth held_at_limits(const ChannelProfile& channel, std::int64_t width) {
    const std::int64_t inside = std::clamp<std::int64_t>(width, channel.lowest, channel.highest);
    return {static_cast<int>(inside), inside != width};
}

QString refusal(const ChannelProfile& channel, int number, int width) {
    return QStringLiteral("Channel %1 (%2): width %3 is outside its limits %4..%5; nothing was sent.")
        .arg(number)
        .arg(channel.name)
        .arg(width)
        .arg(channel.lowest)
        .arg(channel.highest);
}

}  // namespace

PlacedWidth place_computed(const ChannelProfile& channel, int computed) {
    // 64 bits: a computed width may be anything an int holds.
    const std::int64_t placed =
        std::int64_t(servo::kCentreWidth) + channel.trim +
        std::int64_t(channel.direction) * (std::int64_t(computed) - servo::kCentreWidth);
    return held_at_limits(channel, placed);
}

PlacedWidth hold_within(const ChannelProfile& channel, int width) { return held_at_limits(channel, width); }

std::optional<QString> typed_width_refusal(const RobotProfile& profile, int channel, int width) {
    if (!servo::valid_channel(channel)) return std::nullopt;  // the link refuses it by its own message
    const ChannelProfile& c = profile.channel(channel);
    const int on_wire = servo::clamp_width(width);
    if (on_wire >= c.lowest && on_wire <= c.highest) return std::nullopt;
    // Names the width as typed, not as clamped: with a highest of 2400, a typed 3000 is checked as
    // 2500 and refused as 3000.
    return refusal(c, channel, width);
}

std::optional<QString> typed_all_refusal(const RobotProfile& profile, int width) {
    // The first channel that refuses stops the whole command and is the one named.
    for (int channel = 0; channel < servo::kChannels; ++channel)
        if (auto why = typed_width_refusal(profile, channel, width)) return why;
    return std::nullopt;
}

std::optional<QString> cycle_test_refusal(const RobotProfile& profile) {
    if (profile.cycle_test) return std::nullopt;
    return QStringLiteral("Robot %1 does not allow the cycle test; nothing was sent.").arg(profile.name);
}

}  // namespace snake
