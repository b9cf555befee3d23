// Fuzzes robot profile parsing: the input is a profile file's bytes. A file
// that is refused says where and why; a profile that is accepted keeps every
// promise the width rule relies on, reads back the same after it is written,
// and every width the rule lets out lies inside the channel's limits.
#include "check.h"
#include "profile/profile_file.h"
#include "profile/width_rule.h"
#include "qt_setup.h"

#include <QByteArray>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <set>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    snake::fuzz::set_up_once();
    return 0;
}

// Takes one input through parse, range checks, width probes and a write-and-read round trip. A
// failed parse ends the run early with 0, since refusing bad bytes is a correct result.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using snake::fuzz::require;
    // Repeating this for each input costs little: the set-up sits in a static initialiser, which
    // runs once per process.
    snake::fuzz::set_up_once();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const snake::ProfileRead read = snake::parse_profile(bytes);
    if (!read.ok()) {
        require(!read.problem.isEmpty(), "a refused profile does not say why");
        return 0;
    }
    // Refers into read, so it is valid only after the ok() check above and while read lives.
    const snake::RobotProfile& p = *read.profile;
    require(p.modules >= 1 && p.modules <= snake::RobotProfile::kMaxModules, "modules out of range");
    require(p.servo_speed_deg_s > 0 && p.width_per_ms() > 0, "a servo that never turns");
    require(!p.name.trimmed().isEmpty(), "a profile without a name");
    std::set<int> joints;
    for (int channel = 0; channel < snake::servo::kChannels; ++channel) {
        const snake::ChannelProfile& c = p.channel(channel);
        require(snake::servo::valid_width(c.lowest) && snake::servo::valid_width(c.highest),
                "a limit outside the controller's range");
        // Must hold before the probes below: with lowest above highest, no width could lie inside
        // the limits.
        require(c.lowest <= c.highest, "lowest above highest");
        require(c.direction == 1 || c.direction == -1, "a direction other than +1 and -1");
        require(c.trim >= -snake::RobotProfile::kMaxTrim && c.trim <= snake::RobotProfile::kMaxTrim,
                "a trim out of range");
        if (c.joint) {
            require(*c.joint >= 0 && *c.joint < p.modules, "a joint beyond the modules");
            // insert reports false for a joint already in the set: if channels 0 and 3 both name
            // joint 2, the check fails at channel 3. Channels without a joint are skipped.
            require(joints.insert(*c.joint).second, "two channels drive one joint");
        }
        for (const int width : {INT_MIN, -1, 0, 499, 500, c.lowest - 1, c.lowest, 1500, c.highest,
                                c.highest + 1, 2500, 2501, INT_MAX}) {
            const snake::PlacedWidth placed = snake::place_computed(c, width);
            require(placed.width >= c.lowest && placed.width <= c.highest,
                    "a computed width left the limits");
            const snake::PlacedWidth held = snake::hold_within(c, width);
            require(held.width >= c.lowest && held.width <= c.highest, "a held width left the limits");
            const bool refused = snake::typed_width_refusal(p, channel, width).has_value();
            const int on_wire = snake::servo::clamp_width(width);
            // Tested both ways, on the clamped width and not the typed one: with limits 1000 to
            // 2000, a clamped 999 or 2001 must be refused, while 1000 and 2000 must pass.
            require(refused == (on_wire < c.lowest || on_wire > c.highest),
                    "a typed width refused or let out against the limits");
        }
    }
    const snake::ProfileRead again = snake::parse_profile(snake::profile_json(p));
    // Compares parsed profiles, not bytes, so the input's own layout need not survive. ok() comes
    // first because a refused read has no profile to compare.
    require(again.ok() && *again.profile == p, "a written profile does not read back the same");
    return 0;
}
