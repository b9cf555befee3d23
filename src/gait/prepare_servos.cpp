#include "gait/prepare_servos.h"

#include "profile/width_rule.h"

namespace snake {

namespace {

bool centre_all_fits(const RobotProfile& profile, int n) {
    if (typed_all_refusal(profile, servo::kCentreWidth)) return false;
    for (int i = 0; i < n && servo::valid_channel(i); ++i)
        if (profile.channel(i).trim != 0) return false;
    return true;
}

}  // namespace

void prepare_servos(Console& console, int n) {
    console.send_unlogged(&CSnake::write_SO);
    for (int i = 0; i < n; ++i) console.send_unlogged(&CSnake::write_SE, i);
    if (centre_all_fits(console.profile(), n)) {
        console.send_unlogged(&CSnake::write_SC);
        return;
    }
    for (int i = 0; i < n && servo::valid_channel(i); ++i) {
        const PlacedWidth centre = place_computed(console.profile().channel(i), servo::kCentreWidth);
        console.send_unlogged(&CSnake::write_SW, i, centre.width);
    }
}

}  // namespace snake
