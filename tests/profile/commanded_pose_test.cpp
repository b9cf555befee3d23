// The commanded pose follows every frame that goes out, whoever sent it.
#include "profile/commanded_pose.h"

#include "support/fake_console.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace snake;
using namespace snake::testing;

namespace {

// Derives each channel's width and enabled state from the frames sent, first by noting
// CommandFacts directly and then by sending through a console with a listener attached. Both
// values stay empty until a frame sets them, and a later frame overrides an earlier one. The
// console notes a frame whichever call sent it, logged or not, but not one it refused.
TEST(CommandedPose, FramesSetWidthsAndStates) {
    using Code = CommandFacts::Code;
    struct Case {
        const char* name;
        // Noted in this order, which matters: SG's 800 replaces the 2500 set before it. SG carries
        // -1 as its channel because it addresses all of them.
        std::vector<CommandFacts> sent;
        int channel;
        std::optional<int> width;
        std::optional<bool> enabled;
    } cases[] = {
        {"nothing known at first", {}, 3, std::nullopt, std::nullopt},
        {"SW sets one channel", {{Code::SW, 3, 2500}}, 3, 2500, std::nullopt},
        {"SW leaves others", {{Code::SW, 3, 2500}}, 4, std::nullopt, std::nullopt},
        {"SG sets all", {{Code::SW, 3, 2500}, {Code::SG, -1, 800}}, 3, 800, std::nullopt},
        {"SC centres all", {{Code::SW, 7, 2500}, {Code::SC}}, 7, 1500, std::nullopt},
        {"SE then SD", {{Code::SE, 5}, {Code::SD, 5}}, 5, std::nullopt, false},
        {"SE", {{Code::SD, 5}, {Code::SE, 5}}, 5, std::nullopt, true},
        {"others change nothing", {{Code::YT}, {Code::FE}, {Code::YF}}, 0, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        CommandedPose pose;
        for (const CommandFacts& sent : c.sent) pose.note(sent);
        EXPECT_EQ(pose.width(c.channel), c.width) << c.name;
        EXPECT_EQ(pose.enabled(c.channel), c.enabled) << c.name;
    }
}

class ConsolePose : public FakeConsoleTest {};

TEST_F(ConsolePose, EverySenderIsSeenAndListenersHear) {
    QObject context;
    int heard = 0;
    console.add_pose_listener(&context, [&] { ++heard; });
    console.dispatch(&CSnake::write_SE, 1);
    console.send_width(1, 2400, WidthSource::Typed);
    // SC names no channel, yet it moves channel 1 from 2400 to 1500. It leaves the enabled state
    // from SE alone.
    console.send_unlogged(&CSnake::write_SC);
    EXPECT_EQ(console.commanded_pose().width(1), 1500);
    EXPECT_EQ(console.commanded_pose().enabled(1), true);
    console.send_width(2, 1700, WidthSource::Computed);
    EXPECT_EQ(console.commanded_pose().width(2), 1700);
    // One call for each of the four frames sent so far, including the unlogged one.
    EXPECT_EQ(heard, 4);
    // A refused width changes nothing and tells nobody.
    RobotProfile narrow;
    // Lowering the limit to 1800 makes the coming 1900 a refusal, while the 1700 already noted
    // stays as the last width really sent.
    narrow.channels[2].highest = 1800;
    console.set_profile(narrow);
    console.send_width(2, 1900, WidthSource::Typed);
    EXPECT_EQ(console.commanded_pose().width(2), 1700);
    EXPECT_EQ(heard, 4);
    // The preparation's frames are not logged, the others are.
    EXPECT_EQ(window.lines, QStringList({"SE01", "SW010960", "SW0206a4"}));
}

}  // namespace
