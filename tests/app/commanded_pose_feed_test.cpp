// Without the simulator the Robot view's model follows the commanded pose:
// it sees the frames that change it, and stops when its window goes.
#include "app/commanded_pose_feed.h"

#include "support/fake_console.h"

#include <gtest/gtest.h>

#include <memory>

namespace snake::testing {
namespace {

class CommandedPoseFeedTest : public FakeConsoleTest {
protected:
    sim::ChannelView channel(int c) const { return model->channels().at(std::size_t(c)); }

    // GoogleTest builds a new fixture for each test, so the model's frame count starts again and
    // one test's pose does not carry into the next.
    std::shared_ptr<sim::RobotModel> model = std::make_shared<sim::RobotModel>();
};

TEST_F(CommandedPoseFeedTest, TheModelTakesEveryFrameThatChangesThePose) {
    QObject context;
    feed_commanded_pose(console, context, model);
    ASSERT_TRUE(console.dispatch(&CSnake::write_SO));
    ASSERT_TRUE(console.dispatch(&CSnake::write_SE, 3));
    EXPECT_TRUE(console.send_width(3, 1700, WidthSource::Typed).ok);
    EXPECT_EQ(channel(3).width, 1700);
    EXPECT_EQ(channel(3).power, sim::ServoPower::Enabled);
    ASSERT_TRUE(console.dispatch(&CSnake::write_SD, 3));
    EXPECT_EQ(channel(3).power, sim::ServoPower::Disabled);
    // SO, SE, the width and SD make four frames, one for each call above, so a frame dropped or
    // counted twice shows here.
    EXPECT_EQ(model->board().frames_received, 4u);
    ASSERT_TRUE(console.dispatch(&CSnake::write_SC));
    // Channel 3 was left disabled at 1700, so SC must bring it back to 1500 too.
    for (int c = 0; c < 10; ++c) EXPECT_EQ(channel(c).width, 1500) << "channel " << c;
    EXPECT_EQ(model->board().frames_received, 5u);
}

TEST_F(CommandedPoseFeedTest, FramesThatLeaveThePoseAloneAndFramesAfterTheViewWentDoNotReachIt) {
    {
        QObject context;
        feed_commanded_pose(console, context, model);
        ASSERT_TRUE(console.dispatch(&CSnake::write_YT, 64, 192));  // cycle testing: no pose
        EXPECT_EQ(model->board().frames_received, 0u);
    }
    // The inner block has destroyed context, which ends the feed. The send still reports ok, so
    // the unchanged model is not due to a refused width.
    EXPECT_TRUE(console.send_width(2, 1800, WidthSource::Typed).ok);
    EXPECT_EQ(channel(2).width, 1500);
    EXPECT_EQ(model->board().frames_received, 0u);
}

}  // namespace
}  // namespace snake::testing
