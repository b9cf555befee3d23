// The physics twin behind the simulated controller: it crawls on the widths
// the model receives, at the moments they arrive, turns with an offset,
// stops when the widths stop changing, goes back to the origin on request,
// and can be read while the controller's thread feeds it.

#include "sim/live_twin.h"

#include "sim/pty_controller.h"
#include "support/pty.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <thread>

namespace snake::sim {
namespace {

using namespace std::chrono_literals;
using Clock = LiveTwin::Clock;

const Clock::time_point t0 = Clock::time_point{} + 1000s;

std::string sw(int channel, double angle_deg) {
    char frame[16];
    std::snprintf(frame, sizeof frame, "SW0%d%04x", channel,
                  static_cast<unsigned>(std::lround(1500 + angle_deg * 1000 / 90)));
    return frame;
}

// A model with a twin, servos on and nine channels enabled.
struct Robot {
    Robot() {
        model.set_twin(twin);
        model.on_frame("SO", t0);
        for (int i = 0; i < 9; ++i) model.on_frame("SE0" + std::to_string(i), t0);
    }
    // A travelling wave of 30 degrees, 40 degrees of lag and a 2 s cycle
    // (plus offset), a round of widths every 100 ms, from `from` for `seconds`;
    // the phase counts from t0, so a wave continues where the last one ended.
    Clock::time_point wave(Clock::time_point from, double seconds, double offset_deg = 0) {
        Clock::time_point at = from;
        for (int round = 0; round * 0.1 < seconds; ++round) {
            at = from + std::chrono::milliseconds(100 * round);
            const double phase = 2 * std::numbers::pi * std::chrono::duration<double>(at - t0).count() / 2.0;
            for (int i = 0; i < 9; ++i)
                model.on_frame(sw(i, 30 * std::sin(phase - i * 40 * std::numbers::pi / 180) + offset_deg),
                               at);
        }
        return at;
    }
    std::shared_ptr<LiveTwin> twin = std::make_shared<LiveTwin>();
    RobotModel model;
};

TEST(LiveTwin, GrowsWithTheChannelsDrivenAndStartsStraightAtTheOrigin) {
    LiveTwin twin;
    EXPECT_EQ(twin.picture(t0).modules, 0);
    RobotModel model;
    model.set_twin(std::shared_ptr<LiveTwin>(&twin, [](LiveTwin*) {}));
    model.on_frame("SO", t0);
    model.on_frame("SE04", t0);
    const TwinPicture p = twin.picture(t0 + 10ms);
    EXPECT_EQ(p.modules, 5);  // channels 0..4, the lower ones holding the centre
    ASSERT_EQ(p.body.size(), 7u);
    EXPECT_NEAR(p.body.front().x, 0, 1e-6);
    EXPECT_NEAR(p.body.back().x, -600, 1e-3);
    EXPECT_NEAR(p.body.back().y, 0, 1e-3);
    EXPECT_DOUBLE_EQ(p.body_length_mm, 600);
}

TEST(LiveTwin, AChainThatCannotBeMadeSaysWhyInsteadOfShowingNothing) {
    TwinParameters bad;
    bad.link_length_mm = 0;  // e.g. from a hand-edited robot profile
    LiveTwin twin(bad);
    EXPECT_TRUE(twin.picture(t0).problem.empty()) << "nothing driven, nothing to explain";
    RobotModel model;
    model.set_twin(std::shared_ptr<LiveTwin>(&twin, [](LiveTwin*) {}));
    model.on_frame("SO", t0);
    model.on_frame("SE02", t0);
    const TwinPicture p = twin.picture(t0 + 10ms);
    EXPECT_EQ(p.modules, 0);
    EXPECT_NE(p.problem.find("link length"), std::string::npos) << p.problem;
}

TEST(LiveTwin, CrawlsForwardOnATravellingWaveAndStopsWhenTheWidthsStop) {
    Robot robot;
    const Clock::time_point end = robot.wave(t0, 12);
    const TwinPicture moving = robot.twin->picture(end);
    EXPECT_GT(moving.speed_mm_s, 50);
    EXPECT_NEAR(moving.speed_body_lengths_s, moving.speed_mm_s / 1000, 1e-9);
    EXPECT_GT(moving.distance_mm, 500);
    EXPECT_GT(moving.body.front().x, 500);  // ahead, the way the head first looked
    ASSERT_TRUE(moving.cycle_s);
    EXPECT_NEAR(*moving.cycle_s, 2.0, 0.1);
    ASSERT_TRUE(moving.speed_body_lengths_per_cycle);
    EXPECT_NEAR(*moving.speed_body_lengths_per_cycle, moving.speed_body_lengths_s * *moving.cycle_s, 1e-9);
    EXPECT_GT(moving.trail.size(), 100u);

    // No more frames: the servos reach their last widths and the body rests.
    const TwinPicture settled = robot.twin->picture(end + 3s);
    const TwinPicture later = robot.twin->picture(end + 4s);
    EXPECT_NEAR(later.body.front().x, settled.body.front().x, 0.5);
    EXPECT_NEAR(later.body.front().y, settled.body.front().y, 0.5);
    EXPECT_FALSE(robot.twin->picture(end + 10s).cycle_s);  // no swing any more
}

TEST(LiveTwin, AnOffsetTurnsItOneWayAndTheOppositeOffsetTheOther) {
    // Turned over two cycles after two of warm-up (the very first swing
    // from a straight body turns it one way more than the other).
    double turned[2];
    const double offsets[] = {10, -10};
    for (int k = 0; k < 2; ++k) {
        Robot robot;
        const double warm = robot.twin->picture(robot.wave(t0, 4, offsets[k])).heading_deg;
        turned[k] = robot.twin->picture(robot.wave(t0 + 4s, 4, offsets[k])).heading_deg - warm;
    }
    EXPECT_GT(turned[0], 60);  // clockwise, as on a compass
    EXPECT_LT(turned[1], -60);
    EXPECT_NEAR(turned[0], -turned[1], 0.1 * turned[0]);
}

TEST(LiveTwin, ResetPutsItBackAtTheOriginAndClearsWhatItDid) {
    Robot robot;
    const Clock::time_point end = robot.wave(t0, 6, 10);
    robot.twin->reset_position(end);
    const TwinPicture p = robot.twin->picture(end);
    EXPECT_NEAR(p.body.front().x, 0, 1e-6);
    EXPECT_NEAR(p.body.front().y, 0, 1e-6);
    EXPECT_NEAR(p.heading_deg, 0, 60);  // the body keeps its bend, which shifts its mean direction
    EXPECT_EQ(p.distance_mm, 0);
    EXPECT_LE(p.trail.size(), 1u);
    // The gait goes on from there.
    const TwinPicture on = robot.twin->picture(robot.wave(end + 100ms, 4));
    EXPECT_GT(on.distance_mm, 100);
}

// Read 30 times a second, as the floor view reads it, for ten seconds: the
// twin has lived ten seconds, not less for the parts of a step between reads.
TEST(LiveTwin, KeepsRealTimeOverManyShortReads) {
    Robot robot;
    robot.twin->picture(t0);
    const double before = robot.twin->simulated_s();
    for (int i = 1; i <= 300; ++i) robot.twin->picture(t0 + std::chrono::microseconds(33333 * i));
    EXPECT_NEAR(robot.twin->simulated_s() - before, 10.0, 0.002);
}

TEST(LiveTwin, AnHourWithoutFramesOrReadersCostsNoMoreThanItsCatchUp) {
    Robot robot;
    const Clock::time_point end = robot.wave(t0, 2);
    const double before = robot.twin->simulated_s();
    robot.twin->picture(end + 1h);
    const double stepped = robot.twin->simulated_s() - before;
    EXPECT_LE(stepped, std::chrono::duration<double>(LiveTwin::kMaxCatchUp).count() + 0.01);
}

// The controller's serving thread feeds the twin while this thread reads it
// (ThreadSanitizer watches this one).
TEST(LiveTwinOnController, IsReadWhileTheServingThreadFeedsIt) {
    PtyController controller;
    controller.set_baud(0);
    const std::shared_ptr<RobotModel> model = attach_robot_model(controller);
    ASSERT_TRUE(model);
    const std::shared_ptr<LiveTwin> twin = model->twin();
    ASSERT_TRUE(twin);
    std::string error;
    ASSERT_TRUE(controller.start(&error)) << error;
    testing::Fd client = testing::open_raw(controller.device_path());
    ASSERT_TRUE(client.valid());
    std::thread writer([&] {
        std::string frames = "SO\rSE00\rSE01\rSE02\r";
        for (int round = 0; round < 200; ++round)
            for (int i = 0; i < 3; ++i) frames += sw(i, 20 * std::sin(round * 0.3 - i)) + "\r";
        testing::write_all(client.get(), frames);
    });
    int modules = 0;
    for (int i = 0; i < 200 && modules == 0; ++i) {
        const TwinPicture p = twin->picture(Clock::now());
        modules = p.modules;
        twin->reset_position(Clock::now());
        std::this_thread::sleep_for(2ms);
    }
    writer.join();
    // Every frame reached the model, and with it the twin.
    for (int i = 0; i < 1000 && model->board().frames_received < 604; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(model->board().frames_received, 604u);
    EXPECT_EQ(twin->picture(Clock::now()).modules, 3);
    controller.stop();
}

}  // namespace
}  // namespace snake::sim
