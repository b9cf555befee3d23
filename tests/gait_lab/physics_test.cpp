// What the twin must show, as runs of the gait lab: the physical truths of
// slithering on a floor whose friction is larger across the body than along it.
#include "base/servo_facts.h"
#include "gait/gait_family.h"
#include "gait/sine_gait.h"
#include "gait/sine_presets.h"
#include "gait/undulation.h"
#include "gait_lab/gait_lab.h"
#include "gait_lab/lab_run.h"
#include "gait_lab/lab_search.h"
#include "profile/width_rule.h"
#include "sim/module_shape.h"
#include "sim/profile_wiring.h"
#include "sim/snake_twin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

// A pitch-yaw robot, nine modules: joints alternate yaw, pitch, yaw, ...
// from the head.
sim::TwinParameters pitch_yaw(sim::Friction friction = {}) {
    sim::TwinParameters p;
    p.friction = friction;
    for (int j = 0; j < p.modules; ++j) p.axes.push_back(j % 2 == 0 ? JointAxis::Yaw : JointAxis::Pitch);
    return p;
}

// What a gait did over its measured cycles, on the floor's compass.
struct FamilyRun {
    double body_length_mm = 0;
    double distance_per_cycle_mm = 0;  // the centre's net displacement
    double travel_deg = 0;             // direction of that displacement, compass
    double mean_heading_deg = 0;       // the body's mean axis over the cycles, compass
    double heading_change_per_cycle_deg = 0;
    double mean_slip_mm_s = 0;    // loaded contacts, weighted by their load
    double median_slip_mm_s = 0;  // half the load slips slower than this
    double body_speed_mm_s = 0;
    double largest_roll_deg = 0;  // of any link about its own axis
    bool finite = true;
};

// The gait's widths every 10 ms, as a drive sends them, for warm-up and
// measured cycles.
FamilyRun run_family(const sim::TwinParameters& robot, const FamilyWave& wave, double period_s, int cycles,
                     int warm_up = 2) {
    FamilyRun r;
    std::string error;
    auto twin = sim::SnakeTwin::create(robot, &error);
    if (!twin) {
        ADD_FAILURE() << error;
        return r;
    }
    r.body_length_mm = twin->body_length_mm();
    constexpr double kTick_s = 0.01;
    const auto run_to = [&](double end_s, const std::function<void()>& each_tick) {
        while (twin->time_s() < end_s - 1e-9) {
            const double phase = 2 * std::numbers::pi * twin->time_s() / period_s;
            for (int j = 0; j < twin->modules(); ++j)
                twin->command_width(
                    j, plain_width_for_angle(family_angle(wave, robot.axis(j), j, twin->modules(), phase)));
            twin->advance(kTick_s);
            if (each_tick) each_tick();
        }
    };
    run_to(warm_up * period_s, nullptr);
    const sim::FloorPoint start = twin->centre();
    const double heading_start = twin->heading_deg();
    double heading_sum = 0, slip_load = 0, load = 0;
    std::vector<std::pair<double, double>> slips;
    int ticks = 0;
    run_to((warm_up + cycles) * period_s, [&] {
        heading_sum += twin->heading_deg();
        ++ticks;
        for (const sim::FloorContact& c : twin->contacts()) {
            slip_load += c.slip_mm_s * c.load_n;
            load += c.load_n;
            slips.push_back({c.slip_mm_s, c.load_n});
        }
        for (double roll : twin->link_roll_deg())
            r.largest_roll_deg = std::max(r.largest_roll_deg, std::abs(roll));
        r.finite = r.finite && twin->finite();
    });
    const sim::FloorPoint end = twin->centre();
    const double dx = end.x - start.x, dy = end.y - start.y;
    r.distance_per_cycle_mm = std::hypot(dx, dy) / cycles;
    r.travel_deg = -std::atan2(dy, dx) * 180 / std::numbers::pi;
    r.mean_heading_deg = heading_sum / ticks;
    r.heading_change_per_cycle_deg = (twin->heading_deg() - heading_start) / cycles;
    r.mean_slip_mm_s = load > 0 ? slip_load / load : 0;
    std::sort(slips.begin(), slips.end());
    double below = 0;
    for (const auto& [slip, n] : slips)
        if ((below += n) >= load / 2) {
            r.median_slip_mm_s = slip;
            break;
        }
    r.body_speed_mm_s = r.distance_per_cycle_mm / period_s;
    return r;
}

// The middles of the links of a planar view of the gait, head first, in the
// view's own mean frame (origin at their centroid, x along their
// least-squares line): the joints of one axis bent as the gait bends them,
// the others straight. A positive angle turns the next link to the left
// (yaw) or lifts it (pitch), so the second coordinate is left or up.
std::vector<std::array<double, 2>> planar_view(const sim::TwinParameters& robot, const FamilyWave& wave,
                                               JointAxis axis, double phase) {
    std::vector<std::array<double, 2>> middles;
    double bend = 0, x = 0, y = 0;
    for (int link = 0; link <= robot.modules; ++link) {
        if (link > 0 && robot.axis(link - 1) == axis)
            bend += family_angle(wave, axis, link - 1, robot.modules, phase) * std::numbers::pi / 180;
        const double dx = -std::cos(bend), dy = axis == JointAxis::Pitch ? std::sin(bend) : -std::sin(bend);
        middles.push_back({x + dx * robot.link_length_mm / 2, y + dy * robot.link_length_mm / 2});
        x += dx * robot.link_length_mm;
        y += dy * robot.link_length_mm;
    }
    double cx = 0, cy = 0;
    for (const auto& m : middles) cx += m[0], cy += m[1];
    cx /= static_cast<double>(middles.size()), cy /= static_cast<double>(middles.size());
    double sxx = 0, sxy = 0, syy = 0;
    for (const auto& m : middles) {
        sxx += (m[0] - cx) * (m[0] - cx), sxy += (m[0] - cx) * (m[1] - cy), syy += (m[1] - cy) * (m[1] - cy);
    }
    const double line = 0.5 * std::atan2(2 * sxy, sxx - syy);
    for (auto& m : middles) {
        const double u = m[0] - cx, v = m[1] - cy;
        m = {u * std::cos(line) + v * std::sin(line), -u * std::sin(line) + v * std::cos(line)};
    }
    return middles;
}

// The no-slip tread's distance per cycle (Hatton & Choset): a sidewinder's
// contact patch stands still on the floor while the lifting wave carries it
// along the body, so the body moves as fast as its material passes over
// the patch. The patch is at the bottom of the lifting wave: the lowest link
// of the side view (the pitch joints' shape). There the body's material
// moves across the body's axis as the sideways wave (the yaw joints' shape
// seen from above) carries that link; the body goes the other way. Summed
// over a cycle, all from the gait's own shape.
double tread_per_cycle_mm(const sim::TwinParameters& robot, const FamilyWave& wave) {
    constexpr int kPhases = 720;
    constexpr double kStep = 2 * std::numbers::pi / kPhases;
    double across = 0;
    for (int k = 0; k < kPhases; ++k) {
        const double phase = k * kStep;
        const auto side = planar_view(robot, wave, JointAxis::Pitch, phase);
        const auto lowest = static_cast<std::size_t>(
            std::min_element(side.begin(), side.end(),
                             [](const auto& a, const auto& b) { return a[1] < b[1]; }) -
            side.begin());
        const auto now = planar_view(robot, wave, JointAxis::Yaw, phase);
        const auto next = planar_view(robot, wave, JointAxis::Yaw, phase + kStep);
        across -= next[lowest][1] - now[lowest][1];
    }
    return std::abs(across);
}

// How far the direction of travel is from square to the body's mean axis,
// degrees (0: straight across it, either side).
double off_square_deg(const FamilyRun& r) {
    const double across = std::remainder(r.travel_deg - r.mean_heading_deg, 180.0);
    return std::abs(90.0 - std::abs(across));
}

// Sidewinding as a sidewinder does it: one and a quarter waves along the
// body (50 degrees of lag over nine joints), the sideways wave 25 degrees,
// the lifting wave lower, a two-second cycle.
constexpr FamilyWave kSidewinding{GaitFamily::Sidewinding, 25, 10, 50, 0};
constexpr double kPeriod_s = 2.0;

TEST(GaitLabPhysics, APitchYawRobotMovesAsEachGaitFamilySays) {
    const Truth truths[] = {
        {"on an even floor lateral undulation gets nowhere, sidewinding goes straight across its body",
         [] {
             const sim::TwinParameters even = pitch_yaw({0.5, 0.5, 0.5});
             const FamilyRun undulation =
                 run_family(even, {GaitFamily::Undulation, 30, 0, 40, 0}, kPeriod_s, 3);
             EXPECT_LT(undulation.distance_per_cycle_mm / undulation.body_length_mm, 0.05);
             const FamilyRun sidewinding = run_family(even, kSidewinding, kPeriod_s, 3);
             EXPECT_GT(sidewinding.distance_per_cycle_mm / sidewinding.body_length_mm, 0.1);
             EXPECT_LT(off_square_deg(sidewinding), 20.0)
                 << "travel " << sidewinding.travel_deg << ", axis " << sidewinding.mean_heading_deg;
         }},
        {"on the default floor sidewinding goes across its body too, the same way each time, its contacts "
         "standing and the body as far as the no-slip tread takes it, never rolling over",
         [] {
             const FamilyRun r = run_family(pitch_yaw(), kSidewinding, kPeriod_s, 3);
             ASSERT_TRUE(r.finite);
             const FamilyRun again = run_family(pitch_yaw(), kSidewinding, kPeriod_s, 3);
             EXPECT_EQ(again.distance_per_cycle_mm, r.distance_per_cycle_mm);
             EXPECT_EQ(again.travel_deg, r.travel_deg);
             EXPECT_LT(off_square_deg(r), 20.0)
                 << "travel " << r.travel_deg << ", axis " << r.mean_heading_deg;
             // A body that rolls over its side also moves without slip: it
             // must be sidewinding, upright.
             EXPECT_LT(r.largest_roll_deg, 30.0);
             const double tread = tread_per_cycle_mm(pitch_yaw(), kSidewinding);
             EXPECT_NEAR(r.distance_per_cycle_mm, tread, 0.25 * tread);
             EXPECT_LT(r.mean_slip_mm_s, 0.1 * r.body_speed_mm_s);
         }},
        {"rolling carries the body sideways by about its section's perimeter each cycle",
         [] {
             const sim::TwinParameters robot = pitch_yaw();
             const FamilyRun r = run_family(robot, {GaitFamily::Rolling, 10, 0, 0, 0}, kPeriod_s, 3);
             // The rounded section rolls over its sides: its perimeter a turn.
             const double perimeter = sim::module_section_perimeter(robot.width_mm(), robot.height_mm());
             EXPECT_NEAR(r.distance_per_cycle_mm, perimeter, 0.25 * perimeter);
             EXPECT_LT(off_square_deg(r), 20.0)
                 << "travel " << r.travel_deg << ", axis " << r.mean_heading_deg;
         }},
        {"a sidewinding turn turns the way it is told, more with more command",
         [] {
             const auto turn = [](double command) {
                 FamilyWave w = kSidewinding;
                 w.turn_deg = command;
                 return run_family(pitch_yaw(), w, kPeriod_s, 3).heading_change_per_cycle_deg;
             };
             const double straight = turn(0), right = turn(20), sharper = turn(40), left = turn(-20);
             EXPECT_GT(right, 0.5);  // clockwise, as on the compass
             EXPECT_GT(right, straight + 1.0);
             EXPECT_GT(sharper, right + 1.0);
             EXPECT_LT(left, -0.5);
             EXPECT_LT(left, straight - 1.0);
         }},
    };
    for (const Truth& t : truths) {
        SCOPED_TRACE(t.what);
        t.check();
    }
}

// The floor carries the body where it touches it: at rest the contacts
// carry its weight and every link rests on the floor with its axis at half
// the module's height; sidewinding lifts some links clear and pays for it
// against gravity, which a flat crawl does not.
TEST(GaitLabPhysics, TheFloorCarriesWhatTouchesIt) {
    std::string error;
    sim::TwinParameters robot = pitch_yaw();
    robot.module_height_mm = 40;
    auto twin = sim::SnakeTwin::create(robot, &error);
    ASSERT_TRUE(twin) << error;
    twin->advance(0.5);
    double load = 0;
    for (const sim::FloorContact& c : twin->contacts()) load += c.load_n;
    EXPECT_NEAR(load, twin->weight_n(), 0.01 * twin->weight_n());
    for (double z : twin->body_z_mm()) EXPECT_NEAR(z, 20.0, 0.5);
    for (double lift : twin->link_lift_mm()) EXPECT_LT(lift, 0.5);
    EXPECT_EQ(twin->body_z_mm().size(), static_cast<std::size_t>(twin->modules() + 2));
    EXPECT_EQ(twin->link_lift_mm().size(), static_cast<std::size_t>(twin->modules() + 1));

    // Some way into sidewinding, some links are in the air and carry
    // nothing. Each gait's work against gravity counts from its second
    // second on: the start, the body bending from straight as fast as the
    // servos go, makes it bounce on the floor.
    const auto drive = [](sim::SnakeTwin& snake, const FamilyWave& wave, const sim::TwinParameters& on) {
        double settled_j = 0;
        for (double t = 0; t < 3.0; t += 0.01) {
            const double phase = 2 * std::numbers::pi * t / kPeriod_s;
            for (int j = 0; j < snake.modules(); ++j)
                snake.command_width(
                    j, plain_width_for_angle(family_angle(wave, on.axis(j), j, snake.modules(), phase)));
            snake.advance(0.01);
            if (std::abs(t - 1.0) < 0.005) settled_j = snake.gravity_work_j();
        }
        return snake.gravity_work_j() - settled_j;
    };
    const double lifting_j = drive(*twin, kSidewinding, robot);
    const std::vector<double> lifts = twin->link_lift_mm();
    int lifted = 0;
    for (std::size_t link = 0; link < lifts.size(); ++link) {
        if (lifts[link] < 1.0) continue;
        ++lifted;
        for (const sim::FloorContact& c : twin->contacts())
            EXPECT_NE(c.link, static_cast<int>(link)) << "a link " << lifts[link] << " mm up carries load";
    }
    EXPECT_GT(lifted, 0);
    EXPECT_LT(lifted, static_cast<int>(lifts.size()));
    EXPECT_GT(lifting_j, 0.01);

    auto flat = sim::SnakeTwin::create({}, &error);
    ASSERT_TRUE(flat) << error;
    const double crawling_j = drive(*flat, {GaitFamily::Undulation, 30, 0, 40, 0}, {});
    EXPECT_LT(crawling_j, 0.05 * lifting_j);
    EXPECT_GT(flat->joint_work_j(), 0.0);
}

// A body at rest stays where it is, bent or straight, as it rests on its
// rounded links: friction holds it however the floor's load shifts between
// them.
TEST(GaitLabPhysics, ABodyAtRestStaysWhereItIs) {
    for (const double bend : {0.0, 20.0, -45.0}) {
        SCOPED_TRACE(testing::Message() << "head joint at " << bend << " degrees");
        std::string error;
        auto twin = sim::SnakeTwin::create({}, &error);
        ASSERT_TRUE(twin) << error;
        twin->command(0, bend);
        twin->advance(1.5);
        twin->reset_position();
        twin->advance(0.3);  // it settles onto the floor
        const std::vector<sim::FloorPoint> before = twin->body();
        twin->advance(2.0);
        const std::vector<sim::FloorPoint> after = twin->body();
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_LT(std::hypot(after[i].x - before[i].x, after[i].y - before[i].y), 0.01) << "point " << i;
    }
}

// Bad values are refused by name.
TEST(GaitLabPhysics, ATwinWithImpossibleSizesIsRefusedSayingWhich) {
    struct Case {
        const char* what;
        std::function<void(sim::TwinParameters&)> spoil;
        const char* says;
    };
    const Case cases[] = {
        {"negative height", [](sim::TwinParameters& p) { p.module_height_mm = -1; }, "module height"},
        {"height not a number", [](sim::TwinParameters& p) { p.module_height_mm = std::nan(""); },
         "module height"},
        {"an axis that is none",
         [](sim::TwinParameters& p) {
             p.axes = {JointAxis::Yaw, static_cast<JointAxis>(7)};
         },
         "joint 1's axis"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::TwinParameters p;
        c.spoil(p);
        std::string error;
        EXPECT_FALSE(sim::SnakeTwin::create(p, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// Each joint turns about the axis of the channel wired to it, and the twin
// takes the module's height from the profile.
TEST(GaitLabPhysics, TheProfileGivesEachJointItsAxisAndTheModuleItsHeight) {
    RobotProfile profile;
    std::swap(profile.channels[0].joint, profile.channels[3].joint);
    profile.channels[3].axis = JointAxis::Pitch;  // drives joint 0
    profile.channels[1].axis = JointAxis::Pitch;
    profile.module_height_mm = 40;
    const sim::TwinParameters p = sim::twin_parameters(profile);
    EXPECT_EQ(p.axis(0), JointAxis::Pitch);
    EXPECT_EQ(p.axis(1), JointAxis::Pitch);
    EXPECT_EQ(p.axis(3), JointAxis::Yaw);  // channel 0's axis, yaw
    EXPECT_EQ(p.axis(8), JointAxis::Yaw);
    EXPECT_EQ(p.module_height_mm, 40);
    std::string error;
    auto twin = sim::SnakeTwin::create(p, &error);
    ASSERT_TRUE(twin) << error;
    twin->advance(0.2);
    EXPECT_NEAR(twin->body_z_mm().front(), 20, 0.5);
}

// The same truths as the lab tells them: the console's drive sends each
// family through the example pitch-yaw robot's profile over the modelled
// line, and the run's figures say which way the body went and how much its
// loaded contacts slid.
LabOptions pitch_yaw_lab(GaitFamily family, sim::Friction friction = {}) {
    LabOptions o;
    std::string error;
    EXPECT_TRUE(
        read_robot_profile(SNAKE_SOURCE_DIR "/examples/robots/pitch-yaw.json", &o.profile, &o.robot, &error))
        << error;
    o.robot_modules_given = true;
    o.robot.friction = friction;
    o.cycles = 3;
    o.undulation.family = family;
    o.undulation.wave = {30, 30, 0};
    o.undulation.pitch_amplitude_deg = 12;
    if (family == GaitFamily::Rolling) o.undulation.wave = {10, 0, 0};
    return o;
}

TEST(GaitLabPhysics, TheLabMeasuresEachFamilyOnAPitchYawRobot) {
    const LabResult crawl = run(pitch_yaw_lab(GaitFamily::Undulation));
    const LabResult winding = run(pitch_yaw_lab(GaitFamily::Sidewinding));
    const Truth truths[] = {
        {"the profile's axes reach the twin: the lifting joints stay down in an undulation",
         [&] {
             EXPECT_LT(std::abs(crawl.travel_deg), 20.0);
             EXPECT_EQ(crawl.lifting_cost < 0.001 * crawl.cost_of_transport, true);
             EXPECT_GT(crawl.slip_share, 0.5) << "an undulation pushes off by sliding";
         }},
        {"sidewinding goes across its axis, lifting its body, on contacts that slide far less",
         [&] {
             EXPECT_GT(winding.speed_body_lengths_per_cycle, 0.1);
             EXPECT_NEAR(std::abs(winding.travel_deg), 90.0, 20.0);
             EXPECT_GT(winding.lifting_cost, 0.01 * winding.cost_of_transport);
             EXPECT_LT(winding.slip_share, crawl.slip_share / 3);
             EXPECT_NEAR(winding.speed_mm_s, winding.speed_body_lengths_per_s * 1000, 1e-6)
                 << "a speed across the axis is how far the centre went";
         }},
        {"on an even floor the undulation gets nowhere while sidewinding still crosses the floor",
         [] {
             const sim::Friction even{0.5, 0.5, 0.5};
             const LabResult stuck = run(pitch_yaw_lab(GaitFamily::Undulation, even));
             const LabResult across = run(pitch_yaw_lab(GaitFamily::Sidewinding, even));
             EXPECT_LT(std::abs(stuck.speed_body_lengths_per_cycle), 0.05);
             EXPECT_GT(across.speed_body_lengths_per_cycle, 0.1);
             EXPECT_NEAR(std::abs(across.travel_deg), 90.0, 20.0);
         }},
        {"rolling carries the body sideways",
         [] {
             const LabResult rolled = run(pitch_yaw_lab(GaitFamily::Rolling));
             EXPECT_GT(rolled.speed_mm_s, 50.0);
             EXPECT_NEAR(std::abs(rolled.travel_deg), 90.0, 20.0);
         }},
        {"a sidewinding turn turns the way it is told, more with more command",
         [] {
             const auto turned = [](double turn) {
                 LabOptions o = pitch_yaw_lab(GaitFamily::Sidewinding);
                 o.undulation.wave.turn_deg = turn;
                 return run(o).turn_deg_per_cycle;
             };
             const double sharp_left = turned(-60), left = turned(-30), straight = turned(0);
             const double right = turned(30), sharp_right = turned(60);
             EXPECT_GT(right, 2.0);  // clockwise, as on the compass
             EXPECT_LT(left, -2.0);
             EXPECT_GT(sharp_right, right + 2.0);
             EXPECT_LT(sharp_left, left - 2.0);
             EXPECT_LT(std::abs(straight), std::min(right, -left)) << "the straight gait turns least";
         }},
    };
    for (const Truth& t : truths) {
        SCOPED_TRACE(t.what);
        t.check();
    }
}

}  // namespace
}  // namespace snake::lab
