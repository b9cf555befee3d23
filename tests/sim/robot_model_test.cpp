// The robot view's model: joint angles, channel states, the width history and
// the line load, fed with frames and byte counts at chosen times, and fed by a
// running simulated controller.

#include "sim/robot_model.h"

#include "sim/pty_controller.h"
#include "support/pty.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace snake::sim {
namespace {

using namespace std::chrono_literals;
using Clock = RobotModel::Clock;

const Clock::time_point t0 = Clock::time_point{} + 1000s;

void feed(RobotModel& model, const std::vector<std::string>& frames, Clock::time_point when = t0) {
    for (const std::string& f : frames) model.on_frame(f, when);
}

TEST(RobotModelAngle, WidthsMapLinearlyOntoJointAnglesAndClampOutsideTheServoRange) {
    const struct {
        int width;
        double degrees;
    } cases[] = {
        {500, -90.0}, {1000, -45.0}, {1500, 0.0},  {1501, 0.09}, {2000, 45.0},
        {2500, 90.0}, {400, -90.0},  {2600, 90.0}, {0, -90.0},   {-7, -90.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(RobotModel::angle_for_width(c.width), c.degrees) << c.width;
}

struct ChannelCase {
    const char* name;
    std::vector<std::string> frames;
    ChannelView expected;  // of channel expected.channel
    int driven_channels;
};

TEST(RobotModelChannels, StateFollowsTheServoCommands) {
    const ChannelCase cases[] = {
        {"power-up", {}, {3, ServoPower::Off, 1500, 0.0, false}, 0},
        {"enabled while servos off", {"SE03"}, {3, ServoPower::Off, 1500, 0.0, true}, 1},
        {"enabled", {"SO", "SE03"}, {3, ServoPower::Enabled, 1500, 0.0, true}, 1},
        {"neighbour untouched", {"SO", "SE03"}, {4, ServoPower::Disabled, 1500, 0.0, false}, 1},
        {"disabled stays driven", {"SO", "SE03", "SD03"}, {3, ServoPower::Disabled, 1500, 0.0, true}, 1},
        {"servos off again", {"SO", "SE03", "SF"}, {3, ServoPower::Off, 1500, 0.0, true}, 1},
        {"width only", {"SO", "SW0201f4"}, {2, ServoPower::Disabled, 500, -90.0, true}, 1},
        {"enabled width", {"SO", "SE09", "SW0909c4"}, {9, ServoPower::Enabled, 2500, 90.0, true}, 1},
        {"global width", {"SG07d0"}, {6, ServoPower::Off, 2000, 45.0, true}, 10},
        {"centre all", {"SW0101f4", "SC"}, {1, ServoPower::Off, 1500, 0.0, true}, 10},
        {"bad channel ignored", {"SO", "SW0a01f4"}, {0, ServoPower::Disabled, 1500, 0.0, false}, 0},
        {"width below range ignored", {"SW0201f3"}, {2, ServoPower::Off, 1500, 0.0, false}, 0},
        {"width above range ignored", {"SW0509c5"}, {5, ServoPower::Off, 1500, 0.0, false}, 0},
    };
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(c.name);
        RobotModel model;
        feed(model, c.frames);
        const std::vector<ChannelView> channels = model.channels();
        ASSERT_EQ(channels.size(), static_cast<std::size_t>(kChannelCount));
        for (int i = 0; i < kChannelCount; ++i) EXPECT_EQ(channels[static_cast<std::size_t>(i)].channel, i);
        EXPECT_EQ(channels[static_cast<std::size_t>(c.expected.channel)], c.expected);
        int driven = 0;
        for (const ChannelView& v : channels) driven += v.driven ? 1 : 0;
        EXPECT_EQ(driven, c.driven_channels);
    }
}

TEST(RobotModelBoard, FeedbackAndCycleTestFollowTheirCommands) {
    const struct {
        const char* frame;
        bool feedback;
        bool cycle_test;
        std::array<int, 2> values;
    } steps[] = {
        {"FE", true, false, {0, 0}},          {"YT1234", true, true, {0x12, 0x34}},
        {"YTzz00", true, true, {0x12, 0x34}}, {"YF", true, false, {0x12, 0x34}},
        {"FF", false, false, {0x12, 0x34}},   {"YT00ff", false, true, {0, 0xff}},
    };
    RobotModel model;
    std::uint64_t frames = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.frame);
        model.on_frame(s.frame, t0);
        const BoardState board = model.board();
        EXPECT_EQ(board.feedback, s.feedback);
        EXPECT_EQ(board.cycle_test, s.cycle_test);
        EXPECT_EQ(board.cycle_values, s.values);
        EXPECT_EQ(board.frames_received, ++frames);
    }
    EXPECT_EQ(model.board().frames_malformed, 1u);
}

TEST(RobotModelChart, RecordsEachNewWidthWithTheTimeOfItsFrame) {
    RobotModel model;
    model.on_frame("SW0003e8", t0);
    model.on_frame("SW0007d0", t0 + 1s);
    model.on_frame("SW0007d0", t0 + 2s);  // same width: nothing new to draw
    model.on_frame("SE01", t0 + 3s);      // driven from here, at its current width
    model.on_frame("SW0209c5", t0 + 4s);  // rejected by the board
    model.on_frame("SC", t0 + 5s);

    const Clock::time_point now = t0 + 6s;
    EXPECT_EQ(model.chart(0, now), (std::vector<ChartSample>{{t0, 1000}, {t0 + 1s, 2000}, {t0 + 5s, 1500}}));
    EXPECT_EQ(model.chart(1, now), (std::vector<ChartSample>{{t0 + 3s, 1500}}));  // SC changed nothing for it
    EXPECT_EQ(model.chart(2, now), (std::vector<ChartSample>{{t0 + 5s, 1500}}));
    // Not yet driven at that time, and no such channel.
    EXPECT_TRUE(model.chart(2, t0 + 4s).empty());
    EXPECT_TRUE(model.chart(-1, now).empty());
    EXPECT_TRUE(model.chart(kChannelCount, now).empty());
}

TEST(RobotModelChart, KeepsTheLastTenSecondsAndTheWidthThatHeldAtTheirStart) {
    // Frames and looks at the chart in the order of time, as the view does.
    const struct {
        const char* name;
        const char* frame;  // fed at `when` before looking, if any
        Clock::time_point when;
        std::vector<ChartSample> expected;
    } steps[] = {
        {"first width", "SW0003e8", t0, {{t0, 1000}}},
        {"second width", "SW0007d0", t0 + 1s, {{t0, 1000}, {t0 + 1s, 2000}}},
        {"both inside", nullptr, t0 + 10s, {{t0, 1000}, {t0 + 1s, 2000}}},
        {"first at the edge", nullptr, t0 + 10s + 1ms, {{t0 + 1ms, 1000}, {t0 + 1s, 2000}}},
        {"first gone", nullptr, t0 + 11s, {{t0 + 1s, 2000}}},
        {"both gone, a new one", "SW0005dc", t0 + 12s, {{t0 + 2s, 2000}, {t0 + 12s, 1500}}},
        {"long after", nullptr, t0 + 60s, {{t0 + 50s, 1500}}},
    };
    RobotModel model;
    for (const auto& s : steps) {
        if (s.frame != nullptr) model.on_frame(s.frame, s.when);
        EXPECT_EQ(model.chart(0, s.when), s.expected) << s.name;
    }
}

TEST(RobotModelChart, ASteadyGaitKeepsOnlyTheSpanAndAFloodStaysBounded) {
    RobotModel model;
    // A minute of a new width every 100 ms.
    Clock::time_point t = t0;
    for (int i = 0; i < 600; ++i, t += 100ms) model.on_frame(i % 2 ? "SW0003e8" : "SW0007d0", t);
    const Clock::time_point last = t - 100ms;
    const std::vector<ChartSample> gait = model.chart(0, last);
    ASSERT_EQ(gait.size(), 101u);  // the carried width at the start, then 100 changes
    EXPECT_EQ(gait.front().when, last - RobotModel::kChartSpan);
    EXPECT_EQ(gait.back(), (ChartSample{last, 1000}));

    // Far more changes than a chart can show, within one second.
    RobotModel flooded;
    for (int i = 0; i < 20000; ++i) flooded.on_frame(i % 2 ? "SW0003e8" : "SW0007d0", t0 + i * 50us);
    const std::vector<ChartSample> flood = flooded.chart(0, t0 + 1s);
    const int first_kept = 20000 - static_cast<int>(RobotModel::kMaxChartSamples);
    ASSERT_EQ(flood.size(), RobotModel::kMaxChartSamples);
    EXPECT_EQ(flood.front().when, t0 + first_kept * 50us);  // the newest ones are kept
    EXPECT_EQ(flood.back(), (ChartSample{t0 + 19999 * 50us, 1000}));
}

struct LoadCase {
    const char* name;
    std::size_t bytes_per_frame;
    Clock::duration interval;
    double expected;
    bool over;
};

TEST(RobotModelLineLoad, BytesOfTheLastSecondAgainstNineHundredSixtyBytesPerSecond) {
    const LoadCase cases[] = {
        {"100 frames of 9 bytes per half second", 9, 5ms, 1800.0, true},
        {"5 frames per second", 9, 200ms, 45.0, false},
        {"exactly the line's capacity", 96, 100ms, 960.0, false},
        {"just above it", 97, 100ms, 970.0, true},
        {"one byte at a time", 1, 1ms, 1000.0, true},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        RobotModel model;
        // Two seconds of steady traffic, so the window is full.
        Clock::time_point t = t0;
        for (; t < t0 + 2s; t += c.interval) model.on_bytes(c.bytes_per_frame, t);
        const Clock::time_point last = t - c.interval;
        EXPECT_DOUBLE_EQ(model.line_load_bytes_per_second(last), c.expected);
        EXPECT_EQ(model.over_line_capacity(last), c.over);
        // A second of silence empties the window.
        EXPECT_DOUBLE_EQ(model.line_load_bytes_per_second(last + 1s), 0.0);
        EXPECT_FALSE(model.over_line_capacity(last + 1s));
    }
}

TEST(RobotModelChanges, EveryRecordedFrameOrByteCountTellsTheViewToRepaint) {
    RobotModel model;
    std::uint64_t seen = model.change_count();
    model.on_frame("SO", t0);
    EXPECT_GT(model.change_count(), seen);
    seen = model.change_count();
    model.on_frame("garbage", t0);  // rejected, but counted on the board
    EXPECT_GT(model.change_count(), seen);
    seen = model.change_count();
    model.on_bytes(3, t0);
    EXPECT_GT(model.change_count(), seen);
    seen = model.change_count();
    model.on_bytes(0, t0);
    EXPECT_EQ(model.change_count(), seen);
    (void)model.channels();
    (void)model.chart(0, t0);
    EXPECT_EQ(model.change_count(), seen);
}

// A model attached to a running controller, fed by a client on its device.
class AttachedRobotModel : public ::testing::Test {
protected:
    void SetUp() override {
        model_ = attach_robot_model(controller_);
        ASSERT_NE(model_, nullptr);
        std::string error;
        ASSERT_TRUE(controller_.start(&error)) << error;
        client_ = snake::testing::open_raw(controller_.device_path());
        ASSERT_TRUE(client_.valid());
    }

    // Waits, bounded, until the model has seen this many frames.
    bool wait_for_frames(std::uint64_t count) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(snake::testing::kWaitMs);
        while (model_->board().frames_received < count) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    PtyController controller_;
    std::shared_ptr<RobotModel> model_;
    snake::testing::Fd client_;
};

TEST_F(AttachedRobotModel, KeepsTheSameBoardStateAsTheController) {
    // Line feeds, garbage and an over-long frame among real commands.
    const std::string bytes =
        "FE\r\nSO\rSE01\rSW0103e8\rXX\r" + std::string(40, 'A') + "\rYT0102\rSG0400\rYF\r";
    ASSERT_TRUE(snake::testing::write_all(client_.get(), bytes));
    ASSERT_TRUE(wait_for_frames(9));
    const BoardState seen = model_->board();
    EXPECT_EQ(seen, controller_.snapshot());
    EXPECT_EQ(seen.frames_malformed, 2u);
    EXPECT_EQ(model_->channels()[1],
              (ChannelView{1, ServoPower::Enabled, 1024, RobotModel::angle_for_width(1024), true}));
}

TEST_F(AttachedRobotModel, CountsEveryByteOnTheLineAtTheTimeItArrived) {
    const std::string bytes = "SO\r\nSE00\rSW0009c4\r";  // 18 bytes, the line feed included
    ASSERT_TRUE(snake::testing::write_all(client_.get(), bytes));
    ASSERT_TRUE(wait_for_frames(3));
    const std::vector<ChartSample> chart = model_->chart(0, Clock::now());
    ASSERT_FALSE(chart.empty());
    // The width's sample carries the time the frame arrived; the bytes were
    // counted by then.
    const Clock::time_point arrived = chart.back().when;
    EXPECT_EQ(chart.back().width, 2500);
    EXPECT_DOUBLE_EQ(model_->line_load_bytes_per_second(arrived), 18.0);
}

TEST(RobotModelAttach, CountsEachFramesBytesWhenItsLastByteCameOffTheLine) {
    // At 4800 baud a nine-byte frame lasts 18.75 ms, longer than the model's
    // load resolution, so the two frames' byte counts stay apart.
    PtyController controller;
    controller.set_baud(4800);
    const std::shared_ptr<RobotModel> model = attach_robot_model(controller);
    ASSERT_NE(model, nullptr);
    std::string error;
    ASSERT_TRUE(controller.start(&error)) << error;
    const snake::testing::Fd client = snake::testing::open_raw(controller.device_path());
    ASSERT_TRUE(client.valid());

    ASSERT_TRUE(snake::testing::write_all(client.get(), "SW0003e8\rSW0007d0\r"));
    const auto deadline = Clock::now() + std::chrono::milliseconds(snake::testing::kWaitMs);
    while (model->board().frames_received < 2 && Clock::now() < deadline) std::this_thread::sleep_for(2ms);
    const std::vector<ChartSample> chart = model->chart(0, Clock::now());
    ASSERT_EQ(chart.size(), 2u);
    EXPECT_GE(chart[1].when - chart[0].when, 9 * std::chrono::microseconds(2083));
    // At the first frame's moment the second one's bytes were still on the line.
    EXPECT_DOUBLE_EQ(model->line_load_bytes_per_second(chart[0].when), 9.0);
    EXPECT_DOUBLE_EQ(model->line_load_bytes_per_second(chart[1].when), 18.0);
}

TEST(RobotModelAttach, RefusesAControllerThatAlreadyRuns) {
    PtyController controller;
    std::string error;
    ASSERT_TRUE(controller.start(&error)) << error;
    EXPECT_EQ(attach_robot_model(controller), nullptr);
}

}  // namespace
}  // namespace snake::sim
