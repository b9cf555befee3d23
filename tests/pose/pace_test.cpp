// Nothing the console computes makes a servo jump: a far step or a far
// slider is approached through intermediate widths, no faster than the
// robot profile's servo speed, starting from the commanded pose.
#include "pose/pose_player.h"
#include "pose/pose_sender.h"
#include "pose/servo_pace.h"
#include "pose_test_util.h"
#include "support/fake_console.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

namespace snake::testing {
namespace {

using Clock = CSnake::Clock;

struct Sent {
    Clock::time_point at;
    int width;
};

class PaceTest : public FakeConsoleTest {
protected:
    void SetUp() override {
        RobotProfile profile;
        profile.servo_speed_deg_s = 1000;  // 11.1 µs a millisecond: 500 -> 2500 in 180 ms
        console.set_profile(profile);
        console.send_width(0, 500, WidthSource::Typed);  // where the servo was told to be
        console.add_pose_listener(&context, [this] {
            const auto width = console.commanded_pose().width(0);
            if (width && (sent.empty() || sent.back().width != *width))
                sent.push_back({Clock::now(), *width});
        });
        sent.clear();
    }

    // Every width on the way is within what the servo turns from the start;
    // the widths climb to the target and end there.
    void expect_approach(int target) {
        ASSERT_GE(sent.size(), 3u) << "a far width is approached, not jumped to";
        const double per_ms = console.profile().width_per_ms();
        const double first_reach =
            per_ms * std::chrono::duration<double, std::milli>(kRestingAllowance).count();
        EXPECT_LE(sent.front().width, 500 + first_reach + 1);
        EXPECT_GT(sent.front().width, 500);
        for (size_t i = 1; i < sent.size(); ++i) {
            const double ms = std::chrono::duration<double, std::milli>(sent[i].at - sent.front().at).count();
            EXPECT_LE(sent[i].width - sent.front().width, per_ms * ms + 2) << "frame " << i;
            EXPECT_GT(sent[i].width, sent[i - 1].width) << "frame " << i;
        }
        EXPECT_EQ(sent.back().width, target);
        const double total_ms =
            std::chrono::duration<double, std::milli>(sent.back().at - sent.front().at).count();
        EXPECT_GE(total_ms, (target - sent.front().width) / per_ms - 1);
    }

    QObject context;
    std::vector<Sent> sent;
};

TEST_F(PaceTest, PlaybackFromAFarPoseGoesAtTheServosSpeed) {
    const PoseSequence sequence = make_sequence({{100, {{0, 2500}}}});
    PoseSender sender(console);
    PosePlayer player(console, sequence, &sender);
    std::vector<std::size_t> frames_at_step;
    player.on_step = [&](int) { frames_at_step.push_back(sent.size()); };
    player.play(false);
    EXPECT_TRUE(player.approaching());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player.playing(); }, 3000));
    expect_approach(2500);
    // The step counts as sent once it was reached.
    EXPECT_EQ(frames_at_step, std::vector<std::size_t>{sent.size()});
    EXPECT_EQ(sender.last_sent(0), 2500);
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(PaceTest, StepButtonApproachesToo) {
    const PoseSequence sequence = make_sequence({{100, {{0, 2000}}}});
    PosePlayer player(console, sequence);
    player.step();
    EXPECT_TRUE(player.playing()) << "on the way, Stop and Esc can end it";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player.playing(); }, 3000));
    expect_approach(2000);
    EXPECT_EQ(player.current(), 0);
}

TEST_F(PaceTest, AFarSliderGoesAtTheServosSpeed) {
    PoseSender sender(console);
    sender.set_width(0, 2500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sender.pending() == 0; }, 3000));
    expect_approach(2500);
    // At the line's pace at most: one frame per pace tick.
    for (size_t i = 1; i < sent.size(); ++i) EXPECT_GE(sent[i].at - sent[i - 1].at, kPaceTick) << i;
}

TEST_F(PaceTest, NearWidthsGoAtOnce) {
    PoseSender sender(console);
    QTest::qWait(60);  // the servo has arrived
    sender.set_width(0, 700);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sender.pending() == 0; }, 1000));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().width, 700);
}

TEST_F(PaceTest, StopEndsTheApproach) {
    const PoseSequence sequence = make_sequence({{100, {{0, 2500}}}});
    PosePlayer player(console, sequence);
    player.play(false);
    player.stop();
    const std::size_t frames = sent.size();
    QTest::qWait(50);
    EXPECT_EQ(sent.size(), frames);
    EXPECT_FALSE(player.approaching());
    EXPECT_LT(console.commanded_pose().width(0), 2500);
}

}  // namespace
}  // namespace snake::testing
