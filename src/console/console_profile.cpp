// The console's side of the robot profile: the width rule at the one place
// every frame passes, and the commanded pose read from the frames.
#include "base/message.h"
#include "console/console.h"
#include "profile/width_rule.h"

namespace snake {

namespace {

using Listeners = std::vector<std::pair<QPointer<const QObject>, std::function<void()>>>;

// Drops listeners whose context object is gone, then calls the rest one after another in the order
// they were added.
void tell(Listeners& listeners) {
    std::erase_if(listeners, [](const auto& listener) { return listener.first.isNull(); });
    // A copy: a listener may add another.
    const Listeners now = listeners;
    // The copied QPointer still turns null when an earlier callback destroys a later listener's
    // context, so that listener is skipped.
    for (const auto& [context, changed] : now)
        if (context) changed();
}

}  // namespace

// Picks the rule by comparing member pointers; a command without a rule here gives nullopt, which
// means not refused.
std::optional<QString> Console::refusal(bool (CSnake::*command)(int, int), int channel, int width) const {
    if (command == &CSnake::write_SW) return typed_width_refusal(profile_, channel, width);
    if (command == &CSnake::write_YT) return cycle_test_refusal(profile_);
    return std::nullopt;
}

std::optional<QString> Console::refusal(bool (CSnake::*command)(int), int width) const {
    if (command == &CSnake::write_SG) return typed_all_refusal(profile_, width);
    return std::nullopt;
}

// SC centres every servo: as SG 1500.
std::optional<QString> Console::refusal(bool (CSnake::*command)()) const {
    if (command == &CSnake::write_SC) return typed_all_refusal(profile_, servo::kCentreWidth);
    return std::nullopt;
}

// Judges a command from its facts. Typed and script widths can be refused; computed and pose
// widths are never refused but rewritten in facts, which the caller then sees changed.
std::optional<OperatorMessage> Console::rule_at_write(CommandFacts& facts, const WidthAsk& ask) const {
    std::optional<QString> why;
    switch (facts.code) {
    case CommandFacts::Code::SW: {
        // Must precede the profile lookup, which needs a valid channel. A bad channel is not
        // refused by this rule.
        if (!servo::valid_channel(facts.channel)) return std::nullopt;
        const ChannelProfile& c = profile_.channel(facts.channel);
        // The width first asked for wins over the one in the frame, which send_width may already
        // have clamped or placed.
        const int asked = ask.width.value_or(facts.width);
        switch (ask.source) {
        case WidthSource::Typed:
        case WidthSource::Script: why = typed_width_refusal(profile_, facts.channel, asked); break;
        case WidthSource::Computed: facts.width = servo::clamp_width(place_computed(c, asked).width); break;
        case WidthSource::Pose: facts.width = servo::clamp_width(hold_within(c, asked).width); break;
        }
        break;
    }
    case CommandFacts::Code::SG: why = typed_all_refusal(profile_, facts.width); break;
    case CommandFacts::Code::SC: why = typed_all_refusal(profile_, servo::kCentreWidth); break;
    case CommandFacts::Code::YT: why = cycle_test_refusal(profile_); break;
    default: break;
    }
    if (!why) return std::nullopt;
    return OperatorMessage{*why, MessageOwner::Window, ask.where};
}

void Console::refuse_row(const QString& why, const QString& where) {
    // The run ends before the operator is told, so the message comes once
    // and the row is where the run stopped.
    script_timer_.switch_off();
    show_message(why, MessageOwner::Window, where);
}

// Compares the change counter around note, so a frame that leaves the commanded pose as it was
// wakes no listener.
void Console::note_sent(const CommandFacts& facts) {
    const std::uint64_t before = commanded_.changes();
    commanded_.note(facts);
    if (commanded_.changes() != before) tell(pose_listeners_);
}

// Listeners run before this returns and already find the new profile in place.
void Console::set_profile(RobotProfile profile) {
    profile_ = std::move(profile);
    tell(profile_listeners_);
}

// Clearing dead entries here keeps the list from growing when listeners come and go without a
// profile change. A null context is never called.
void Console::add_profile_listener(const QObject* context, std::function<void()> changed) {
    std::erase_if(profile_listeners_, [](const auto& listener) { return listener.first.isNull(); });
    profile_listeners_.emplace_back(context, std::move(changed));
}

void Console::add_pose_listener(const QObject* context, std::function<void()> changed) {
    std::erase_if(pose_listeners_, [](const auto& listener) { return listener.first.isNull(); });
    pose_listeners_.emplace_back(context, std::move(changed));
}

// Logs the send and gives no unchanged width, so an accepted width is sent even if it repeats the
// last one.
WidthSent Console::send_width(int channel, int width, WidthSource source, const QString& where) {
    return send_width(channel, width, source, WidthOptions{where, true, std::nullopt});
}

// The one place a width meets the robot profile's rule on its way to a frame.
WidthSent Console::send_width(int channel, int width, WidthSource source, const WidthOptions& options) {
    const QString& where = options.where;
    // Lives until the function returns, so it spans the send below, and carries the width as
    // asked, before any clamping or placing.
    const CSnake::Asking asking(link_, WidthAsk{source, width, where});
    const auto send = [&](int carried) {
        return options.logged ? dispatch(&CSnake::write_SW, channel, carried)
                              : send_unlogged(&CSnake::write_SW, channel, carried);
    };
    WidthSent result;
    if (!servo::valid_channel(channel)) {
        // The link names the bad channel; nothing is held or placed.
        result.ok = send(width);
        return result;
    }
    const ChannelProfile& c = profile_.channel(channel);
    switch (source) {
    case WidthSource::Typed:
    case WidthSource::Script:
        // Judged on the raw number, before the clamp below could hide how far out it was. A
        // refused script row also stops the script timer; a refused typed width only shows the
        // message.
        if (const auto why = typed_width_refusal(profile_, channel, width)) {
            if (source == WidthSource::Script)
                refuse_row(*why, where);
            else
                show_message(*why, MessageOwner::Window, where);
            result.refused = true;
            return result;
        }
        result.width = servo::clamp_width(width);
        break;
    case WidthSource::Computed:
    case WidthSource::Pose: {
        const PlacedWidth placed =
            source == WidthSource::Computed ? place_computed(c, width) : hold_within(c, width);
        result.width = placed.width;
        result.held = placed.held;
        break;
    }
    }
    // An empty optional equals no width, so this skips only when the caller gave one. With
    // unchanged at 1500 and a placed width of 1500, nothing is sent and the held count stays as it
    // was.
    if (options.unchanged == result.width) {
        result.ok = result.unchanged = true;
        return result;
    }
    // Counted before the send, so a held width counts even when sending fails.
    if (result.held) ++held_widths_;
    result.ok = send(result.width);
    return result;
}

// Applies no width rule itself; the one for SG is in refusal and rule_at_write.
bool Console::send_all_widths(int width) { return dispatch(&CSnake::write_SG, width); }

}  // namespace snake
