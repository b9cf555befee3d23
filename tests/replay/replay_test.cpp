// A recording played back: frames reach the robot model when the modelled
// line has carried them, the playback clock plays, holds and speeds up
// without running past the end, and the twin ends in the same place however
// the playing is cut into steps.
#include "replay/playback_clock.h"
#include "replay/recording_player.h"
#include "support/recording_files.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace snake {
namespace {

constexpr double kByte_s = 10.0 / 9600;

Replay replay_of(std::vector<ReplayFrame> frames) {
    Replay r;
    r.frames = std::move(frames);
    return r;
}

TEST(RecordingPlayer, FramesReachTheModelOnceTheLineHasCarriedThem) {
    // SO and a width handed over at once: the width queues behind SO.
    RecordingPlayer player(replay_of({{0, "SO\r"}, {0, "SE00\r"}, {0, "SW0007d0\r"}, {1, "SF\r"}}), {});
    const double width_arrives = (5 + 9) * kByte_s;  // after SE and its own bytes; SO's arrival is 0
    // SF arrives a second after SO (both 3 bytes, on a quiet line), and a
    // body still moves for a second after.
    EXPECT_NEAR(player.duration_s(), 2, 1e-12);
    player.play_to(width_arrives - 1e-6);
    EXPECT_EQ(player.frames_played(), 2u);
    EXPECT_TRUE(player.model()->board().servos_on);
    EXPECT_EQ(player.model()->channels()[0].width, sim::kCentreWidth);
    player.play_to(width_arrives);
    EXPECT_EQ(player.model()->channels()[0].width, 2000);
    // The model took the width at its arrival, on the player's clock.
    const std::vector<sim::ChartSample> chart = player.model()->chart(0, player.now());
    ASSERT_FALSE(chart.empty());
    EXPECT_EQ(chart.back().when, player.time_point(width_arrives));
    EXPECT_GT(player.model()->line_load_bytes_per_second(player.now()), 0) << "the bytes count as load";

    // Played time never goes back, nor past the end.
    player.play_to(0.5);
    player.play_to(0.2);
    EXPECT_DOUBLE_EQ(player.position_s(), 0.5);
    EXPECT_NEAR(player.servos_on_s(), 0.5, 1e-12);
    player.play_to(100);
    EXPECT_TRUE(player.finished());
    EXPECT_DOUBLE_EQ(player.position_s(), player.duration_s());
    EXPECT_EQ(player.frames_played(), 4u);
    EXPECT_FALSE(player.model()->board().servos_on);
    EXPECT_NEAR(player.servos_on_s(), 1.0, 1e-12) << "from SO's arrival to SF's";
}

// Frames handed over faster than the line carries them: the line is full,
// and the model's load reads what a controller's line delivers, never more.
TEST(RecordingPlayer, AFullLineReadsAsFullNotOver) {
    std::vector<ReplayFrame> frames;
    for (int i = 0; i < 400; ++i) frames.push_back({0.001 * i, "SW0105dc\r"});
    RecordingPlayer player(replay_of(std::move(frames)), {});
    double most = 0;
    for (double t = 0; t < player.last_arrival_s(); t += 0.033) {
        player.play_to(t);
        const double load = player.model()->line_load_bytes_per_second(player.now());
        if (t > 1.5) {
            EXPECT_GT(load, 0.95 * sim::kLineCapacityBytesPerSecond) << "at " << t;
        }
        most = std::max(most, load);
    }
    EXPECT_LE(most, sim::kLineCapacityBytesPerSecond);
    EXPECT_FALSE(player.model()->over_line_capacity(player.now()));
}

TEST(PlaybackClock, PlaysHoldsAndSpeedsUpWithoutPassingTheEnd) {
    using Wall = PlaybackClock::Wall;
    const Wall::time_point t0{std::chrono::seconds(100)};
    const auto at = [&](double s) {
        return t0 + std::chrono::duration_cast<Wall::duration>(std::chrono::duration<double>(s));
    };
    PlaybackClock clock(10);
    EXPECT_FALSE(clock.playing());
    EXPECT_EQ(clock.position_s(at(5)), 0) << "paused at the start";
    clock.play(at(1));
    EXPECT_NEAR(clock.position_s(at(3)), 2, 1e-9);
    clock.play(at(3));  // playing already: nothing restarts
    EXPECT_NEAR(clock.position_s(at(4)), 3, 1e-9);
    clock.pause(at(4));
    EXPECT_NEAR(clock.position_s(at(60)), 3, 1e-9) << "holds while paused";
    clock.set_speed(4, at(60));
    clock.play(at(61));
    EXPECT_NEAR(clock.position_s(at(62)), 7, 1e-9) << "four seconds of recording a second";
    clock.set_speed(1, at(62));
    EXPECT_NEAR(clock.position_s(at(63)), 8, 1e-9);
    EXPECT_FALSE(clock.at_end(at(63)));
    EXPECT_DOUBLE_EQ(clock.position_s(at(500)), 10);
    EXPECT_TRUE(clock.at_end(at(500)));
}

// The Robot view plays a recording in steps of its refresh; the lab plays it
// in tenths of a second: the twin must not care.
TEST(RecordingPlayer, TheTwinEndsInTheSamePlaceHoweverThePlayingIsCut) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("wave.rec"));
    ASSERT_TRUE(testing::write_file(path, testing::wave_recording(4, 3)));
    Replay replay;
    std::string error;
    ASSERT_TRUE(read_recording(path.toStdString(), &replay, &error)) << error;

    RecordingPlayer at_once(replay, {});
    at_once.play_to(at_once.duration_s());
    const sim::TwinPicture whole = at_once.twin()->picture(at_once.now());

    RecordingPlayer in_steps(replay, {});
    for (double t = 0; !in_steps.finished(); t += 4 * 0.033) {
        in_steps.play_to(t);
        (void)in_steps.twin()->picture(in_steps.now());
    }
    const sim::TwinPicture stepped = in_steps.twin()->picture(in_steps.now());

    ASSERT_EQ(whole.modules, 4);
    EXPECT_GT(whole.path_mm, 50) << "the wave moved it";
    EXPECT_NEAR(stepped.path_mm, whole.path_mm, 1e-6 * whole.path_mm);
    EXPECT_NEAR(stepped.heading_deg, whole.heading_deg, 1e-6);
    EXPECT_NEAR(stepped.centre.x, whole.centre.x, 1e-6);
    EXPECT_NEAR(stepped.centre.y, whole.centre.y, 1e-6);
    EXPECT_EQ(in_steps.frames_played(), replay.frames.size());
}

}  // namespace
}  // namespace snake
