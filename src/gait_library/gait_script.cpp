/*
 * Turns a saved gait into the text of a looping motion script by simulating the drive and writing
 * down the widths it would send. The joints that have a channel fix how long a round takes, and
 * that fixes how many rounds fit in a cycle. One DriveMotion is then stepped round by round, first
 * through the start-up until it has settled, then through exactly one cycle between a label and a
 * GO. Both phases share that motion, so the cycle must be generated after the start and carries on
 * from where it ended.
 */
#include "gait_library/gait_script.h"

#include "console/script_program.h"
#include "drive/drive.h"
#include "drive/drive_motion.h"
#include "profile/width_rule.h"
#include "script/script_runner.h"
#include "script/sna_line.h"
#include "script/timed_widths.h"

#include <cmath>
#include <utility>
#include <vector>

namespace snake {

namespace {

constexpr int kFrameMs = ScriptRunner::kMinIntervalMs;
constexpr int kLoopLabel = 1;
// The drive settles within seconds; a start longer than this is a fault.
constexpr int kMaxStartRounds = 1000;

// A comment the loader reads whole: printable ASCII, within a line's length.
QByteArray comment(const QString& text) {
    // Each UTF-16 unit outside printable ASCII becomes one '?', a line break included, so a gait's
    // name cannot begin a new script line. The cut counts the "; " but not the newline.
    QByteArray line = "; ";
    for (const QChar c : text) line += c.unicode() >= 0x20 && c.unicode() < 0x7f ? char(c.unicode()) : '?';
    return line.left(kScriptLineChars) + '\n';
}

// The comparisons are exact: the start lasts until the motion's values equal their targets, not
// merely come near them.
bool settled(const DriveMotion& m) {
    const DriveTargets& t = m.targets();
    return !m.ramping() && m.speed() == t.speed_cps && m.turn() == t.turn_deg && m.lag() == t.lag_deg &&
           m.amplitude() == t.amplitude_deg;
}

}  // namespace

GaitScript gait_script(const GaitPreset& gait, const RobotProfile& profile) {
    GaitScript out;
    // Joints, head first, on the channels this robot gives them.
    std::vector<std::pair<int, int>> joints;
    // A joint without a channel is left out but the others keep their numbers, so the wave passes
    // the gap with its phase unchanged.
    for (int joint = 0; joint < gait.modules; ++joint)
        if (const std::optional<int> channel = profile.channel_of_joint(joint))
            joints.push_back({joint, *channel});
    const int frames = int(joints.size());
    if (frames == 0) {
        out.error = QStringLiteral("the robot '%1' has a channel for none of the gait's %2 joints")
                        .arg(profile.name)
                        .arg(gait.modules);
        return out;
    }
    out.round_ms = frames * kFrameMs;
    // A negative period only reverses the wave, so the length of the cycle is its absolute value.
    const long long period_ms = std::llround(std::abs(gait.period_s) * 1000);
    // Rounds down: 9 joints make a round of 180 ms, and a period of 2000 ms holds 11 of them. A
    // period of 0 gives 0 rounds and is refused below, before anything divides by the count.
    out.rounds_per_cycle = int(period_ms / out.round_ms);
    if (out.rounds_per_cycle < kLeastScriptRoundsPerCycle) {
        out.error =
            QStringLiteral(
                "the script runner sends a width every %1 ms: a round of %2 widths takes %3 ms, and a "
                "cycle of %4 s holds %5 rounds, fewer than the %6 a wave needs (give fewer modules or "
                "a longer period)")
                .arg(kFrameMs)
                .arg(frames)
                .arg(out.round_ms)
                .arg(std::abs(gait.period_s))
                .arg(out.rounds_per_cycle)
                .arg(kLeastScriptRoundsPerCycle);
        return out;
    }

    DriveMotion motion;  // the drive's own slew limits
    motion.set_targets(gait_targets(gait));
    motion.restart();
    QByteArray& s = out.text;
    // Writes one round and moves the motion on by the same time. All widths are taken before the
    // advance, so they show the body at one instant.
    const auto round = [&](int duration_ms) {
        std::vector<std::pair<int, int>> widths;
        for (const auto& [joint, channel] : joints)
            widths.push_back({channel, place_computed(profile.channel(channel),
                                                      drive_width(motion.angle(profile.channel(channel).axis,
                                                                               joint, gait.modules)))
                                           .width});
        out.rows += append_timed_widths(s, widths, duration_ms);
        motion.advance(duration_ms / 1000.0);
    };

    s += comment(
        QStringLiteral("Gait %1: %2 modules, %3, amplitude %4, pitch amplitude %5, lag %6, turn %7 degrees, "
                       "period %8 s")
            .arg(gait.name)
            .arg(gait.modules)
            .arg(family_text(gait.family))
            .arg(gait.amplitude_deg)
            .arg(gait.pitch_amplitude_deg)
            .arg(gait.lag_deg)
            .arg(gait.turn_deg)
            .arg(gait.period_s));
    s += comment(QStringLiteral("Widths for the robot '%1' (its channels, trims, directions, limits).")
                     .arg(profile.name));
    s += comment(QStringLiteral("Rounds of %1 widths, one every %2 ms, sampled at the round's start.")
                     .arg(frames)
                     .arg(kFrameMs));
    // Rows are counted by hand beside the text; the comments and the label add none.
    s += "SO\nTIMER " + QByteArray::number(kFrameMs) + '\n';
    out.rows += 2;
    for (const auto& [joint, channel] : joints) {
        s += "SE " + QByteArray::number(channel) + '\n';
        ++out.rows;
    }
    s += comment(QStringLiteral("The drive's start: from a straight body until the gait runs as set."));
    while (!settled(motion) && out.start_rounds < kMaxStartRounds) {
        round(out.round_ms);
        ++out.start_rounds;
    }
    s += comment(QStringLiteral("One cycle of %1 rounds in %2 ms, repeated until stopped.")
                     .arg(out.rounds_per_cycle)
                     .arg(period_ms));
    // The differences of the rounded-down starts add up to the whole period: 2000 ms in 11 rounds
    // gives 181, 182, 182 and so on. No round is shorter than round_ms, as the count was rounded
    // down.
    s += '$' + QByteArray::number(kLoopLabel) + '\n';
    // Each round starts at its share of the period, in whole milliseconds.
    for (long long k = 0; k < out.rounds_per_cycle; ++k)
        round(int(period_ms * (k + 1) / out.rounds_per_cycle - period_ms * k / out.rounds_per_cycle));
    s += "GO " + QByteArray::number(kLoopLabel) + '\n';
    ++out.rows;
    // Checked once the text is complete, so text and counts stay filled beside the error; callers
    // go by ok().
    if (out.rows > kScriptRows) {
        out.error = QStringLiteral(
                        "the script would need %1 rows; the script loader reads at most %2 (give a shorter "
                        "period or fewer modules)")
                        .arg(out.rows)
                        .arg(kScriptRows);
    }
    return out;
}

}  // namespace snake
