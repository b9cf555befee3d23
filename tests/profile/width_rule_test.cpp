// Every width passes the profile: typed and script widths are refused
// outside the limits, computed ones are placed by trim and direction and
// held at the limits.
#include "profile/width_rule.h"

#include "profile_test_util.h"
#include "support/fake_console.h"

#include <gtest/gtest.h>

#include <optional>

using namespace snake;
using namespace snake::testing;

namespace {

class WidthRule : public FakeConsoleTest {
protected:
    // Channel 2 gets 800..2200, trim 40 and direction -1, channel 3 gets 1000..2000 and the others
    // keep 500..2500; the widths in the tables are chosen around these numbers.
    void SetUp() override { console.set_profile(narrow_mirrored_profile()); }
};

// Pose widths skip trim and direction but are held. Computed ones are first placed at 1500 + trim
// + direction * (width - 1500): on channel 2, 1600 gives 1540 - 100 = 1440, while 800 gives 2240
// and is held at 2200. A channel with the default 500..2500 refuses nothing; there the link turns
// 3000 into 2500, which does not count as held.
TEST_F(WidthRule, EachSourceInsideAtAndOutsideTheLimits) {
    struct Case {
        const char* name;
        WidthSource source;
        int channel;
        int width;
        // Two hex digits for the channel, then four for the width: SW0205dc is channel 2 at 0x05dc
        // = 1500.
        std::optional<QByteArray> frame;  // nothing: refused
        bool held = false;
    } cases[] = {
        {"typed inside goes as it is, no trim", WidthSource::Typed, 2, 1500, "SW0205dc\r"},
        {"typed at the lowest", WidthSource::Typed, 2, 800, "SW020320\r"},
        {"typed at the highest", WidthSource::Typed, 2, 2200, "SW020898\r"},
        {"typed one below", WidthSource::Typed, 2, 799, std::nullopt},
        {"typed one above", WidthSource::Typed, 2, 2201, std::nullopt},
        {"typed beyond the controller", WidthSource::Typed, 2, 3000, std::nullopt},
        {"script inside", WidthSource::Script, 2, 1000, "SW0203e8\r"},
        {"script at the highest", WidthSource::Script, 3, 2000, "SW0307d0\r"},
        {"script outside", WidthSource::Script, 3, 999, std::nullopt},
        {"computed centre gets the trim", WidthSource::Computed, 2, 1500, "SW020604\r"},
        {"computed mirrored", WidthSource::Computed, 2, 1600, "SW0205a0\r"},
        {"computed onto the highest, not held", WidthSource::Computed, 2, 840, "SW020898\r"},
        {"computed past the highest is held", WidthSource::Computed, 2, 800, "SW020898\r", true},
        {"computed past the lowest is held", WidthSource::Computed, 2, 2300, "SW020320\r", true},
        {"computed unmirrored at the limit", WidthSource::Computed, 3, 2000, "SW0307d0\r"},
        {"computed unmirrored past it", WidthSource::Computed, 3, 2001, "SW0307d0\r", true},
        {"computed far beyond int range's middle", WidthSource::Computed, 3, -2'000'000'000, "SW0303e8\r",
         true},
        {"pose inside, no trim", WidthSource::Pose, 2, 1600, "SW020640\r"},
        {"pose outside is held", WidthSource::Pose, 2, 2300, "SW020898\r", true},
        {"default channel typed beyond the controller: the link clamps", WidthSource::Typed, 0, 3000,
         "SW0009c4\r"},
        {"default channel script below", WidthSource::Script, 1, 100, "SW0101f4\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->written.clear();
        recorder.messages.clear();
        // The count runs on from row to row, so the row's own share is the difference.
        const std::uint64_t held_before = console.held_widths();
        // On before each row, so that a refused script width can be seen to switch it off and the
        // other rows to leave it on.
        console.script_timer().switch_on();
        const WidthSent sent = console.send_width(c.channel, c.width, c.source, QStringLiteral("Line 7: SW"));
        if (c.frame) {
            EXPECT_EQ(device->written, *c.frame);
            EXPECT_TRUE(sent.ok);
            EXPECT_FALSE(sent.refused);
            EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.join('|').toStdString();
            EXPECT_EQ(sent.held, c.held);
            EXPECT_EQ(console.held_widths() - held_before, c.held ? 1u : 0u);
            EXPECT_TRUE(console.script_timer().is_on());
        } else {
            EXPECT_TRUE(device->written.isEmpty());
            EXPECT_TRUE(sent.refused);
            ASSERT_EQ(recorder.messages.size(), 1);
            const QString& text = recorder.messages.front();
            const ChannelProfile& limits = console.profile().channel(c.channel);
            EXPECT_TRUE(text.contains(QStringLiteral("Channel %1").arg(c.channel))) << text.toStdString();
            EXPECT_TRUE(text.contains(QString::number(c.width))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("%1..%2").arg(limits.lowest).arg(limits.highest)))
                << text.toStdString();
            // A refused script row ends the run and names its line.
            EXPECT_EQ(console.script_timer().is_on(), c.source != WidthSource::Script);
            if (c.source == WidthSource::Script) {
                EXPECT_EQ(recorder.details.back(), "Line 7: SW");
            }
        }
        console.script_timer().switch_off();
    }
}

TEST_F(WidthRule, NoPathAroundIt) {
    // A sender that dispatches SW itself gets the typed rule.
    EXPECT_FALSE(console.dispatch(&CSnake::write_SW, 2, 2400));
    // The buffer is not cleared after the refused 2400, which is above channel 2's 2200. Finding
    // just the frame for 2000 below shows that the refused width wrote nothing.
    EXPECT_TRUE(console.dispatch(&CSnake::write_SW, 2, 2000));
    EXPECT_EQ(device->written, "SW0207d0\r");
    EXPECT_EQ(recorder.messages.size(), 1);
    // SG sets every servo: every joint's limits count, and the link's own
    // clamp to the controller's range comes first.
    struct Case {
        // One width goes to every servo, so it has to fit the narrowest limits, channel 3's
        // 1000..2000. 999 and 2200 would suit channel 2 and are still refused; 0 is clamped to 500
        // first, which is below the lowest of both.
        int width;
        bool sent;
    } cases[] = {{1500, true}, {1000, true}, {999, false}, {2001, false}, {2200, false}, {0, false}};
    for (const Case& c : cases) {
        device->written.clear();
        EXPECT_EQ(console.send_all_widths(c.width), c.sent) << c.width;
        EXPECT_EQ(device->written.isEmpty(), !c.sent) << c.width;
    }
    // SC centres every servo: a joint whose limits leave out 1500 holds it back.
    device->written.clear();
    EXPECT_TRUE(console.dispatch(&CSnake::write_SC));
    RobotProfile high = narrow_mirrored_profile();
    high.channels[5].lowest = 1600;
    console.set_profile(high);
    // The centre, 1500, is below channel 5's new lowest of 1600. The buffer still holds the SC
    // sent before the change, so a single SC below proves that this one was held back.
    EXPECT_FALSE(console.dispatch(&CSnake::write_SC));
    EXPECT_EQ(device->written, "SC\r");
    EXPECT_TRUE(recorder.messages.back().contains("Channel 5")) << recorder.messages.back().toStdString();
    // A channel that is no joint (a gripper) holds SG and SC back as a
    // joint does: SG sets its servo all the same.
    RobotProfile profile = narrow_mirrored_profile();
    profile.channels[3].joint.reset();
    profile.channels[2].joint.reset();
    profile.channels[5] = {QStringLiteral("gripper"), 1600, 2000, 0, 1, std::nullopt};
    console.set_profile(profile);
    device->written.clear();
    EXPECT_FALSE(console.send_all_widths(2400));
    // 1500 suits channels 2 and 3, so channel 5 with 1600..2000 is the one that stops it. The last
    // message, checked below, comes from this call and not from the SG before it.
    EXPECT_FALSE(console.dispatch(&CSnake::write_SC));
    EXPECT_TRUE(device->written.isEmpty()) << device->written.toStdString();
    EXPECT_TRUE(recorder.messages.back().contains("Channel 5 (gripper)"))
        << recorder.messages.back().toStdString();
}

// With trim 0, direction 1 and limits 500..2500, a computed width lands on itself: 1500 + (1234 -
// 1500) = 1234. The widths lie on both sides of each limit, and none may be refused, whatever its
// source.
TEST_F(WidthRule, DefaultProfileChangesNoFrame) {
    console.set_profile(RobotProfile{});
    for (const int width : {-5, 0, 499, 500, 1234, 2500, 2501, 99999}) {
        for (const WidthSource source :
             {WidthSource::Typed, WidthSource::Script, WidthSource::Computed, WidthSource::Pose}) {
            device->written.clear();
            console.send_width(4, width, source);
            // A link used on its own, new for each width, gives the frame to expect, so the
            // clamped numbers need not be written out here. Its frame() has no carriage return,
            // which is added for the comparison.
            CSnake reference(QStringLiteral("ref"), std::make_unique<FakeSerialDevice>());
            reference.write_SW(4, width);
            EXPECT_EQ(device->written,
                      QByteArray(reference.frame().data(), qsizetype(reference.frame().size())) + '\r')
                << width;
        }
    }
    EXPECT_TRUE(recorder.messages.isEmpty());
}

}  // namespace
