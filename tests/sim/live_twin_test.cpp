// The physics twin behind the simulated controller: it crawls on the widths
// the model receives, at the moments they arrive, turns with an offset,
// stops when the widths stop changing, goes back to the origin on request,
// and can be read while the controller's thread feeds it.

#include "sim/live_twin.h"

#include "sim/pty_controller.h"
#include "support/pty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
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

// The width a sender puts on the wire for a joint at angle_deg: on the
// joint's channel, 1500 + trim + direction * (w - 1500), as the console
// places every width it computes.
std::string placed_sw(const Wiring& wiring, int joint, double angle_deg) {
    for (int c = 0; c < kChannelCount; ++c) {
        const ChannelWiring& w = wiring[static_cast<std::size_t>(c)];
        if (w.joint != joint) continue;
        const long plain = std::lround(1500 + angle_deg * 1000 / 90);
        char frame[16];
        std::snprintf(frame, sizeof frame, "SW0%d%04lx", c, 1500 + w.trim + w.direction * (plain - 1500));
        return frame;
    }
    ADD_FAILURE() << "no channel drives joint " << joint;
    return "";
}

int channel_of(const Wiring& wiring, int joint) {
    for (int c = 0; c < kChannelCount; ++c)
        if (wiring[static_cast<std::size_t>(c)].joint == joint) return c;
    return -1;
}

// The joints' angles, degrees, read off the body the picture draws.
std::vector<double> joint_angles(const TwinPicture& p) {
    std::vector<double> yaw;
    for (std::size_t k = 0; k + 1 < p.body.size(); ++k)
        yaw.push_back(std::atan2(p.body[k].y - p.body[k + 1].y, p.body[k].x - p.body[k + 1].x));
    std::vector<double> angles;
    for (std::size_t j = 0; j + 1 < yaw.size(); ++j)
        angles.push_back(std::remainder(yaw[j + 1] - yaw[j], 2 * std::numbers::pi) * 180 / std::numbers::pi);
    return angles;
}

TwinParameters wired(const Wiring& wiring) {
    TwinParameters p;
    p.wiring = wiring;
    return p;
}

// A model with a twin, servos on and the nine joints' channels enabled, fed
// as the senders feed a robot wired so.
struct Robot {
    explicit Robot(const Wiring& w = straight_wiring())
        : wiring(w), twin(std::make_shared<LiveTwin>(wired(w))) {
        model.set_twin(twin);
        model.on_frame("SO", t0);
        for (int i = 0; i < 9; ++i) model.on_frame("SE0" + std::to_string(channel_of(wiring, i)), t0);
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
                model.on_frame(
                    placed_sw(wiring, i, 30 * std::sin(phase - i * 40 * std::numbers::pi / 180) + offset_deg),
                    at);
        }
        return at;
    }
    Wiring wiring;
    std::shared_ptr<LiveTwin> twin;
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
    EXPECT_GT(moving.path_mm, 500);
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
    EXPECT_EQ(p.path_mm, 0);
    EXPECT_LE(p.trail.size(), 1u);
    // The gait goes on from there.
    const TwinPicture on = robot.twin->picture(robot.wave(end + 100ms, 4));
    EXPECT_GT(on.path_mm, 100);
}

// The picture in three dimensions: heights, lifts and axes for every point,
// link and joint; the tracks the loaded contacts leave, which a reset clears.
TEST(LiveTwin, ThePictureHasHeightsLiftsAxesAndTracks) {
    Robot robot;
    const Clock::time_point end = robot.wave(t0, 4);
    const TwinPicture p = robot.twin->picture(end);
    ASSERT_EQ(p.body_z_mm.size(), p.body.size());
    for (double z : p.body_z_mm) EXPECT_NEAR(z, 25, 1.0);  // half the default module height
    ASSERT_EQ(p.link_lift_mm.size(), p.body.size() - 1);
    for (double lift : p.link_lift_mm) EXPECT_LT(lift, 0.5);
    EXPECT_EQ(p.axes, std::vector<JointAxis>(9, JointAxis::Yaw));
    // Ten links that slide over the floor without lifting leave a mark
    // where they were set down, not a smear along the crawl.
    EXPECT_GE(p.tracks.size(), 10u);
    EXPECT_LE(p.tracks.size(), 50u);

    robot.twin->reset_position(end);
    const TwinPicture reset = robot.twin->picture(end);
    EXPECT_LE(reset.tracks.size(), 10u);  // where the links rest now, at most
    EXPECT_EQ(reset.tracks_dropped, 0u);

    // A pitch joint near the tail bent up lifts the links behind it off the
    // floor; the longer front rests on it.
    TwinParameters pitched;
    pitched.axes.assign(7, JointAxis::Yaw);
    pitched.axes[6] = JointAxis::Pitch;
    robot.twin->set_parameters(pitched);
    robot.model.on_frame(sw(6, 30), end + 10ms);
    const TwinPicture lifted = robot.twin->picture(end + 2s);
    ASSERT_EQ(lifted.axes.size(), 9u);
    EXPECT_EQ(lifted.axes[6], JointAxis::Pitch);
    ASSERT_EQ(lifted.link_lift_mm.size(), 10u);
    EXPECT_LT(lifted.link_lift_mm[0], 0.5);
    EXPECT_GT(lifted.link_lift_mm[9], 10.0);
    EXPECT_GT(lifted.body_z_mm.back(), lifted.body_z_mm.front() + 10.0);

    // Set down again where they now are, the lifted links leave new marks
    // there.
    const std::size_t before = lifted.tracks.size() + lifted.tracks_dropped;
    robot.model.on_frame(sw(6, 0), end + 2s + 10ms);
    const TwinPicture down = robot.twin->picture(end + 4s);
    EXPECT_LT(down.link_lift_mm[9], 0.5);
    const std::size_t set_down = down.tracks.size() + down.tracks_dropped;
    EXPECT_GE(set_down, before + 2) << "the tail's links touched down";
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

// Robots wired unlike channel i = joint i, each fed the same gait as its
// senders would send it (placed on the joint's channel, with its trim and
// direction): each crawls as the straight robot does.
TEST(LiveTwinWiring, AWiredRobotCrawlsAsTheStraightOneDoesOnTheSameGait) {
    struct Case {
        const char* what;
        std::function<void(Wiring&)> wire;
    };
    const Case cases[] = {
        {"every servo mirrored and trimmed by 40 us",
         [](Wiring& w) {
             for (ChannelWiring& c : w) c.direction = -1, c.trim = 40;
         }},
        {"every other servo mirrored, trims from -40 to +50 us",
         [](Wiring& w) {
             for (int c = 0; c < kChannelCount; ++c)
                 w[static_cast<std::size_t>(c)] = {c, c % 2 ? -1 : 1, 10 * c - 40};
         }},
        {"the joints on the channels in reverse, channel 0 no joint",
         [](Wiring& w) {
             for (int c = 0; c < kChannelCount; ++c) w[static_cast<std::size_t>(c)] = {8 - (c - 1), 1, 0};
             w[0].joint = -1;
         }},
    };
    Robot straight;
    const Clock::time_point end = straight.wave(t0, 12, 5);
    const TwinPicture expected = straight.twin->picture(end);
    ASSERT_GT(expected.speed_mm_s, 50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Wiring w = straight_wiring();
        c.wire(w);
        Robot robot(w);
        const TwinPicture p = robot.twin->picture(robot.wave(t0, 12, 5));
        EXPECT_EQ(p.modules, 9);
        EXPECT_NEAR(p.speed_mm_s, expected.speed_mm_s, 0.02 * expected.speed_mm_s);
        EXPECT_NEAR(p.heading_deg, expected.heading_deg, 2.0);  // the offset turns both the same way
        EXPECT_NEAR(p.body.front().x, expected.body.front().x, 5.0);
        EXPECT_NEAR(p.body.front().y, expected.body.front().y, 5.0);
    }
}

TEST(LiveTwinWiring, AChannelThatIsNoJointMovesNothing) {
    Wiring w = straight_wiring();
    w[7].joint = -1;
    LiveTwin twin(wired(w));
    RobotModel model;
    model.set_twin(std::shared_ptr<LiveTwin>(&twin, [](LiveTwin*) {}));
    model.on_frame("SO", t0);
    for (int c : {0, 1, 2, 3, 7}) model.on_frame("SE0" + std::to_string(c), t0);
    for (int round = 0; round < 30; ++round)
        model.on_frame(sw(7, 60 * std::sin(round * 0.7)), t0 + std::chrono::milliseconds(100 * round));
    const TwinPicture p = twin.picture(t0 + 4s);
    EXPECT_EQ(p.modules, 4) << "channel 7 drives no module";
    for (const double angle : joint_angles(p)) EXPECT_NEAR(angle, 0, 0.01);
    EXPECT_NEAR(p.body.front().x, 0, 0.01);
    EXPECT_NEAR(p.body.front().y, 0, 0.01);
}

// The twin takes a width on a channel to the joint the wiring names, with
// its direction and trim; what no joint of the chain receives goes nowhere.
TEST(SnakeTwinWiring, AWidthReachesTheJointItsChannelDrives) {
    struct Case {
        const char* what;
        int channel;
        ChannelWiring wiring;
        int width;
        std::vector<double> commanded;  // joints 0..3
    };
    const Case cases[] = {
        {"straight", 2, {2, 1, 0}, 1600, {0, 0, 9, 0}},
        {"mirrored", 1, {1, -1, 0}, 1600, {0, -9, 0, 0}},
        {"trimmed centre is straight", 3, {3, 1, 40}, 1540, {0, 0, 0, 0}},
        {"mirrored and trimmed", 3, {3, -1, 40}, 1440, {0, 0, 0, 9}},
        {"joint 0 on channel 6", 6, {0, 1, -20}, 1380, {-9, 0, 0, 0}},
        {"no joint", 5, {-1, 1, 0}, 2000, {0, 0, 0, 0}},
        {"a joint the chain lacks", 0, {7, 1, 0}, 2000, {0, 0, 0, 0}},
        {"past the board's widths, held at 90 degrees", 2, {2, 1, -100}, 3000, {0, 0, 90, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwinParameters p;
        p.modules = 4;
        for (ChannelWiring& w : p.wiring) w.joint = -1;
        p.wiring[static_cast<std::size_t>(c.channel)] = c.wiring;
        std::string error;
        const std::unique_ptr<SnakeTwin> twin = SnakeTwin::create(p, &error);
        ASSERT_TRUE(twin) << error;
        twin->command_width(c.channel, c.width);
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(twin->commanded(j), c.commanded[static_cast<std::size_t>(j)], 1e-9);
    }
    TwinParameters bad;
    bad.wiring[4].direction = 0;
    std::string error;
    EXPECT_FALSE(SnakeTwin::create(bad, &error));
    EXPECT_NE(error.find("channel 4"), std::string::npos) << error;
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

// Through the controller, as the console's frames reach it: joint 0 sits on
// channel 3, mirrored and trimmed, and channel 0 drives joint 3. The width
// the senders put on channel 3 for joint 0 at +30 degrees bends the head's
// joint by +30 degrees and no other.
TEST(LiveTwinOnController, TheWidthOnAJointsChannelBendsThatJoint) {
    Wiring w = straight_wiring();
    w[3] = {0, -1, 40};
    w[0] = {3, 1, 0};
    PtyController controller;
    controller.set_baud(0);
    const std::shared_ptr<RobotModel> model = attach_robot_model(controller);
    ASSERT_TRUE(model);
    model->twin()->set_parameters(wired(w));
    std::string error;
    ASSERT_TRUE(controller.start(&error)) << error;
    testing::Fd client = testing::open_raw(controller.device_path());
    ASSERT_TRUE(client.valid());
    std::string frames = "SO\r";
    for (int joint = 0; joint < 5; ++joint) frames += "SE0" + std::to_string(channel_of(w, joint)) + "\r";
    for (int joint = 1; joint < 5; ++joint) frames += placed_sw(w, joint, 0) + "\r";
    frames += placed_sw(w, 0, 30) + "\r";
    EXPECT_EQ(frames.substr(frames.size() - 9), "SW0304b7\r");  // 1500 + 40 - 333
    testing::write_all(client.get(), frames);
    for (int i = 0; i < 1000 && model->board().frames_received < 11; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(model->board().frames_received, 11u);
    std::this_thread::sleep_for(400ms);  // 30 degrees at 300 a second, then settled
    const std::vector<double> angles = joint_angles(model->twin()->picture(Clock::now()));
    ASSERT_EQ(angles.size(), 5u);
    EXPECT_NEAR(angles[0], 30, 1.0);
    for (std::size_t j = 1; j < angles.size(); ++j) EXPECT_NEAR(angles[j], 0, 1.0) << "joint " << j;
    controller.stop();
}

}  // namespace
}  // namespace snake::sim
