// What the twin must show, as runs of the gait lab: the physical truths of
// slithering on a floor whose friction is larger across the body than along it.
#include "base/servo_facts.h"
#include "gait/sine_gait.h"
#include "gait/sine_presets.h"
#include "gait/undulation.h"
#include "gait_lab/gait_lab.h"
#include "gait_lab/lab_run.h"
#include "gait_lab/lab_search.h"
#include "profile/width_rule.h"
#include "sim/profile_wiring.h"
#include "sim/snake_twin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

namespace snake::lab {
namespace {

// Nine modules, 30 degrees either side, 40 degrees of lag, a two-second
// cycle, on the default floor; measured over four cycles to keep runs short.
LabOptions base_run() {
    LabOptions o;
    o.cycles = 4;
    return o;
}

LabResult run(const LabOptions& o) {
    LabResult r;
    std::string error;
    EXPECT_TRUE(run_from_options(o, &r, &error)) << error;
    return r;
}

LabResult run_with(const std::function<void(LabOptions&)>& change) {
    LabOptions o = base_run();
    change(o);
    return run(o);
}

struct Truth {
    const char* what;
    std::function<void()> check;
};

TEST(GaitLabPhysics, TheSnakeCrawlsAsFrictionSays) {
    const LabResult forward = run(base_run());
    const Truth truths[] = {
        {"the default gait moves the snake forward a good part of its length each cycle",
         [&] {
             EXPECT_GT(forward.speed_body_lengths_per_cycle, 0.2);
             EXPECT_NEAR(forward.speed_mm_s, forward.speed_body_lengths_per_cycle * 1000.0 / forward.cycle_s,
                         1e-6);
             EXPECT_LT(std::abs(forward.turn_deg_per_cycle), 1.0);
             EXPECT_LT(std::abs(forward.travel_deg), 15.0) << "an undulation travels along its axis";
         }},
        {"crawling costs the servos work, and a floor without sideways grip costs far more per metre",
         [&] {
             EXPECT_GT(forward.cost_of_transport, 0.0);
             EXPECT_TRUE(std::isfinite(forward.cost_of_transport));
             const LabResult slippery = run_with([](LabOptions& o) { o.robot.friction = {0.5, 0.5, 0.5}; });
             EXPECT_GT(slippery.cost_of_transport, 10 * forward.cost_of_transport);
         }},
        {"a servo too weak for the body falls behind and the snake hardly moves",
         [&] {
             EXPECT_FALSE(forward.servos_behind) << "a hobby servo's 1.5 N m turns the default body";
             const LabResult weak = run_with([](LabOptions& o) { o.robot.servo_torque_nm = 0.1; });
             EXPECT_TRUE(weak.servos_behind);
             EXPECT_LT(weak.speed_body_lengths_per_cycle, 0.1 * forward.speed_body_lengths_per_cycle);
         }},
        {"equal friction in every direction gives no progress",
         [] {
             for (double mu : {0.1, 0.5, 1.0}) {
                 const LabResult r = run_with([mu](LabOptions& o) { o.robot.friction = {mu, mu, mu}; });
                 EXPECT_LT(std::abs(r.speed_body_lengths_per_cycle), 0.05) << "mu " << mu;
             }
         }},
        {"larger sideways friction gives more speed, levelling off",
         [] {
             std::vector<double> speed;
             const double mus[] = {0.2, 0.5, 1.0, 2.0, 4.0};
             for (double mu : mus)
                 speed.push_back(run_with([mu](LabOptions& o) {
                                     o.robot.friction.sideways = mu;
                                 }).speed_body_lengths_per_cycle);
             for (std::size_t i = 1; i < speed.size(); ++i)
                 EXPECT_GT(speed[i], speed[i - 1]) << "mu " << mus[i];
             // Speed gained per unit of friction shrinks as the friction grows.
             const double early = (speed[1] - speed[0]) / (mus[1] - mus[0]);
             const double late = (speed[4] - speed[3]) / (mus[4] - mus[3]);
             EXPECT_LT(late, early / 4);
         }},
        {"the wave run from tail to head backs the snake up",
         [&] {
             const LabResult back = run_with([](LabOptions& o) { o.undulation.period_s = -2; });
             EXPECT_LT(back.speed_body_lengths_per_cycle, -0.2);
             EXPECT_GT(std::abs(back.travel_deg), 165.0) << "toward the tail";
         }},
        {"a turn offset turns the snake toward its sign, the opposite one the other way by as much",
         [] {
             const LabResult right = run_with([](LabOptions& o) { o.undulation.wave.turn_deg = 10; });
             const LabResult left = run_with([](LabOptions& o) { o.undulation.wave.turn_deg = -10; });
             EXPECT_GT(right.turn_deg_per_cycle, 5.0);
             EXPECT_LT(left.turn_deg_per_cycle, -5.0);
             EXPECT_NEAR(right.turn_deg_per_cycle, -left.turn_deg_per_cycle,
                         0.05 * std::abs(right.turn_deg_per_cycle));
             // A larger offset turns more.
             const LabResult sharper = run_with([](LabOptions& o) { o.undulation.wave.turn_deg = 20; });
             EXPECT_GT(sharper.turn_deg_per_cycle, right.turn_deg_per_cycle);
         }},
        {"the sine window's travelling-wave preset crawls forward, its mirror backs up",
         [] {
             auto crawl = [](bool mirrored) {
                 SineInputs table = travelling_wave(designed_sine_inputs(9, QStringLiteral("100")));
                 if (mirrored)
                     for (QString& phase : table.phase)
                         if (phase.startsWith(u'-')) phase.remove(0, 1);
                 std::string error;
                 auto gait = make_sine_gait(table, &error);
                 LabResult r;
                 if (!gait || !gait->begin("", &error)) {
                     ADD_FAILURE() << error;
                     return r.speed_body_lengths_per_cycle;
                 }
                 EXPECT_TRUE(run_lab(*gait, sim::TwinParameters{}, 4, &r, &error)) << error;
                 return r.speed_body_lengths_per_cycle;
             };
             EXPECT_GT(crawl(false), 0.1);
             EXPECT_LT(crawl(true), -0.1);
         }},
        {"two modules barely move",
         [&] {
             const LabResult two = run_with([](LabOptions& o) { o.robot.modules = 2; });
             EXPECT_LT(std::abs(two.speed_body_lengths_per_cycle), forward.speed_body_lengths_per_cycle / 4);
         }},
        {"the same inputs give the same trajectory",
         [&] {
             const LabResult again = run(base_run());
             ASSERT_EQ(again.centres.size(), forward.centres.size());
             for (std::size_t i = 0; i < again.centres.size(); ++i) {
                 EXPECT_EQ(again.centres[i].x, forward.centres[i].x);
                 EXPECT_EQ(again.centres[i].y, forward.centres[i].y);
                 EXPECT_EQ(again.headings_deg[i], forward.headings_deg[i]);
             }
         }},
    };
    for (const Truth& t : truths) {
        SCOPED_TRACE(t.what);
        t.check();
    }
}

// Ten simulated minutes of the undulation, widths every 100 ms as a nine-
// module gait gets them over the line: every number stays finite, and once
// told to straighten the joints come back to their commands instead of
// having wandered off.
TEST(GaitLabPhysics, TenMinutesLeaveNoNumberBrokenAndNoJointAdrift) {
    std::string error;
    auto twin = sim::SnakeTwin::create({}, &error);
    ASSERT_TRUE(twin) << error;
    const Undulation wave{40, 40, 0};
    constexpr double kPeriod_s = 2.0, kRound_s = 0.1, kMinutes = 10;
    for (int round = 0; round * kRound_s < kMinutes * 60; ++round) {
        const double phase = 2 * std::numbers::pi * round * kRound_s / kPeriod_s;
        for (int j = 0; j < twin->modules(); ++j)
            twin->command(j, servo::angle_for_width(plain_width_for_angle(undulation_angle(wave, j, phase))));
        twin->advance(kRound_s);
        ASSERT_TRUE(twin->finite()) << "at " << twin->time_s() << " s";
    }
    EXPECT_NEAR(twin->time_s(), kMinutes * 60, 0.01);
    for (int j = 0; j < twin->modules(); ++j) twin->command(j, 0);
    twin->advance(2.0);
    for (int j = 0; j < twin->modules(); ++j)
        EXPECT_NEAR(twin->joint_angle_deg(j), 0.0, 0.5) << "joint " << j;
    // It went somewhere: the gait moved it, and it stopped when told.
    const sim::FloorPoint before = twin->centre();
    twin->advance(1.0);
    EXPECT_GT(std::hypot(before.x, before.y), 1000.0);
    EXPECT_LT(std::hypot(twin->centre().x - before.x, twin->centre().y - before.y), 1.0);
}

// A robot whose servos are mirrored, trimmed or on other channels, sent the
// gait as the console sends it, crawls in the lab as the plain robot does.
TEST(GaitLabPhysics, TheTwinReadsTheWidthsThroughTheRobotsProfile) {
    UndulationSettings settings;
    settings.wave.turn_deg = 5;
    const auto measure = [&](const RobotProfile& profile) {
        // The console's drive sends through the profile; the twin reads
        // the widths through its wiring.
        LabResult r;
        std::string error;
        auto gait = make_undulation_gait(settings, &error, profile);
        EXPECT_TRUE(gait && gait->begin("", &error)) << error;
        if (gait) {
            EXPECT_TRUE(run_lab(*gait, sim::twin_parameters(profile), 4, &r, &error)) << error;
        }
        return r;
    };
    const RobotProfile plain;
    const LabResult expected = measure(plain);
    ASSERT_GT(expected.speed_mm_s, 50);

    struct Case {
        const char* what;
        std::function<void(RobotProfile&)> wire;
    };
    const Case cases[] = {
        {"every servo mirrored and trimmed by 40 us",
         [](RobotProfile& p) {
             for (ChannelProfile& c : p.channels) c.direction = -1, c.trim = 40;
         }},
        {"joint 0 on channel 3 and joint 3 on channel 0, every other servo mirrored",
         [](RobotProfile& p) {
             std::swap(p.channels[0].joint, p.channels[3].joint);
             for (std::size_t c = 1; c < p.channels.size(); c += 2) p.channels[c].direction = -1;
             p.channels[3].trim = -60;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RobotProfile profile;
        c.wire(profile);
        const LabResult r = measure(profile);
        EXPECT_NEAR(r.speed_mm_s, expected.speed_mm_s, 0.02 * expected.speed_mm_s);
        EXPECT_NEAR(r.turn_deg_per_cycle, expected.turn_deg_per_cycle, 0.5);
    }
}

// A real body cannot pass through itself: a gait whose shape brings two
// links that are not neighbours closer than a module's width says so, and
// the search counts it as breaking a constraint; a plain crawl does not.
TEST(GaitLabPhysics, ABodyThatWouldPassThroughItselfIsCaught) {
    const struct {
        const char* name;
        double amplitude, lag;
        bool crosses;
    } cases[] = {
        {"80 degrees, 20 of lag: the body coils over itself", 80, 20, true},
        {"30 degrees, 40 of lag: a plain crawl", 30, 40, false},
        {"45 degrees, 20 of lag: a ring whose head meets its tail", 45, 20, true},
        {"60 degrees, 60 of lag: deep waves, each clear of the next", 60, 60, false},
    };
    const Search speed{SearchGoal::Speed, default_search_bounds(SearchGoal::Speed), 16, 0.2};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LabResult r = run_with([&](LabOptions& o) {
            o.undulation.wave.amplitude_deg = c.amplitude;
            o.undulation.wave.lag_deg = c.lag;
        });
        EXPECT_EQ(r.crosses_itself, c.crosses) << "closest " << r.closest_links.distance_mm << " mm";
        EXPECT_EQ(constraint_violation(speed, r) > 0, c.crosses);
        EXPECT_EQ(result_line(r).find("crosses itself") != std::string::npos, c.crosses) << result_line(r);
        // Two links that are not neighbours are a whole link apart when straight.
        EXPECT_GT(r.closest_links.distance_mm, -1e-9);
        EXPECT_LT(r.closest_links.distance_mm, 100 + 1e-6);
    }
}

}  // namespace
}  // namespace snake::lab
