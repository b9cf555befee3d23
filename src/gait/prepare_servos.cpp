/*
 * Sends SO once and SE for each channel found, then centres the servos: with one SC where the
 * robot profile allows it, otherwise with a width per channel. Each result passes one check that
 * remembers failures and decides whether the sequence goes on.
 */
#include "gait/prepare_servos.h"

#include "profile/width_rule.h"

#include <vector>

namespace snake {

namespace {

bool centre_all_fits(const RobotProfile& profile, const std::vector<int>& channels) {
    if (typed_all_refusal(profile, servo::kCentreWidth)) return false;
    // SC is sent without a channel or width, so one trimmed channel is enough to require separate
    // widths.
    for (int channel : channels)
        if (profile.channel(channel).trim != 0) return false;
    return true;
}

}  // namespace

bool prepare_servos(Console& console, int joints, OnFailure on_failure, Logging logging) {
    const bool logged = logging == Logging::Logged;
    const auto send = [&](auto command, auto... args) {
        return logged ? console.dispatch(command, args...) : console.send_unlogged(command, args...);
    };
    const RobotProfile& profile = console.profile();
    std::vector<int> channels;
    for (int joint = 0; joint < joints; ++joint)
        if (const std::optional<int> channel = profile.channel_of_joint(joint)) channels.push_back(*channel);

    bool all_went = true;
    // False when the preparation must end here.
    const auto went = [&](bool ok) {
        // Under Continue a failure still lets the sequence go on, but all_went stays false from
        // then on.
        all_went = all_went && ok;
        return ok || on_failure == OnFailure::Continue;
    };
    if (!went(send(&CSnake::write_SO))) return false;
    for (int channel : channels)
        if (!went(send(&CSnake::write_SE, channel))) return false;
    // The SC goes out before all_went is read, so its own failure counts too.
    if (centre_all_fits(profile, channels)) return went(send(&CSnake::write_SC)) && all_went;
    for (int channel : channels) {
        const WidthSent centre = console.send_width(
            channel, servo::kCentreWidth, WidthSource::Computed,
            Console::WidthOptions{.where = {}, .logged = logged, .unchanged = std::nullopt});
        if (!went(centre.ok)) return false;
    }
    return all_went;
}

}  // namespace snake
