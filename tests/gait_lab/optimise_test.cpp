// The gait search against what a grid of the same ranges finds, against the
// physics it must reproduce, and against gaits it must never report: one
// that overloads the line, outruns the servos or is held at the robot's
// limits.
#include "gait_lab/lab_run.h"
#include "gait_lab/lab_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace snake::lab {
namespace {

SearchRun searched(const LabOptions& options) {
    SearchRun run;
    std::string error;
    EXPECT_TRUE(run_search(options, &run, &error)) << error;
    return run;
}

const SearchPoint& best_of(const SearchRun& run) { return run.points.at(static_cast<std::size_t>(run.best)); }

// The undulation of nine modules at a 1 s cycle, over eight cycles: short
// runs, and at this pace the servos cannot follow the larger amplitudes,
// so the constraints cut into the grid too.
LabOptions one_second_gait() {
    LabOptions o;
    o.cycles = 8;
    o.undulation.period_s = 1;
    return o;
}

// A grid of amplitude against lag, run through the lab's sweep, against the
// search with a tenth of the grid's runs: speed, and the cost at
// 0.2 body lengths per cycle, both from the same grid.
TEST(GaitSearch, FindsAtLeastTheGridsBestWithATenthOfItsRuns) {
    LabOptions grid = one_second_gait();
    grid.sweeps = {Sweep{"amplitude", 10, 80, 5}};
    const Sweep lags{"lag", 20, 170, 12.5};
    struct Goal {
        SearchGoal goal;
        double grid_best = 0;
        bool found = false;
    } goals[] = {{SearchGoal::Speed}, {SearchGoal::Economy}};
    Search speed_search{SearchGoal::Speed, {{"amplitude", 10, 80}, {"lag", 20, 170}}, 0, 0.2};
    int grid_runs = 0;
    for (const double lag : lags.values()) {
        LabOptions row = grid;
        ASSERT_TRUE(set_numeric_option(row, "lag", lag));
        std::vector<SweepRow> rows;
        std::string error;
        ASSERT_TRUE(run_sweep(row, &rows, &error)) << error;
        grid_runs += static_cast<int>(rows.size());
        for (Goal& g : goals) {
            Search search = speed_search;
            search.goal = g.goal;
            for (const SweepRow& r : rows) {
                if (constraint_violation(search, r.result) > 0) continue;
                const double v = goal_value(g.goal, r.result);
                if (!g.found || better(g.goal, v, g.grid_best)) g.grid_best = v, g.found = true;
            }
        }
    }
    ASSERT_EQ(grid_runs, 15 * 13);
    for (const Goal& g : goals) {
        SCOPED_TRACE(goal_name(g.goal));
        ASSERT_TRUE(g.found) << "the grid has gaits that keep the constraints";
        LabOptions o = one_second_gait();
        o.search = speed_search;
        o.search->goal = g.goal;
        o.search->budget = grid_runs / 10;
        const SearchRun run = searched(o);
        EXPECT_LE(static_cast<int>(run.points.size()), grid_runs / 10);
        ASSERT_EQ(search_verdict(*o.search, run), "");
        const double found = best_of(run).goal;
        if (g.goal == SearchGoal::Economy)
            EXPECT_LE(found, g.grid_best / 0.98) << "grid's least cost " << g.grid_best;
        else
            EXPECT_GE(found, 0.98 * g.grid_best) << "grid's best speed " << g.grid_best;
    }
}

void no_gait_moves(const LabOptions& o, const SearchRun& run) {
    const std::string verdict = search_verdict(*o.search, run);
    EXPECT_TRUE(verdict.starts_with("no gait in the range moves the snake: best stride ")) << verdict;
    for (const SearchPoint& p : run.points)
        if (p.violation == 0) {
            EXPECT_LT(p.result.speed_body_lengths_per_cycle, kLeastMovingSpeed);
        }
}

// Speed is how fast in the operator's sense, a second; the stride is a
// cycle's. A free period runs the stride to its longest cycle, where the
// snake is slow; speed finds the fast gait. A range of negative periods
// backs the snake up, and that is the way it counts.
TEST(GaitSearch, SpeedIsASecondsProgressAndTheStrideACycles) {
    const auto best_for = [](SearchGoal goal, std::vector<SearchBound> over) {
        LabOptions o;
        o.cycles = 4;
        o.search = Search{goal, std::move(over), 60, 0.2};
        const SearchRun run = searched(o);
        EXPECT_EQ(search_verdict(*o.search, run), "");
        return run.best >= 0 ? best_of(run) : SearchPoint{};
    };
    const SearchPoint speed = best_for(SearchGoal::Speed, default_search_bounds(SearchGoal::Speed));
    const SearchPoint stride = best_for(SearchGoal::Stride, default_search_bounds(SearchGoal::Stride));
    const double speed_period = speed.values.at(2), stride_period = stride.values.at(2);
    EXPECT_LT(speed_period, 1.5) << "the fast gait has a short cycle";
    EXPECT_GT(stride_period, 3) << "the longest stride comes with the longest cycle";
    EXPECT_GT(speed.result.speed_mm_s, 2 * stride.result.speed_mm_s);
    EXPECT_GT(stride.result.speed_body_lengths_per_cycle, speed.result.speed_body_lengths_per_cycle);
    EXPECT_NEAR(speed.goal, speed.result.speed_body_lengths_per_s, 1e-12);
    EXPECT_NEAR(speed.result.speed_body_lengths_per_s * 1000,  // nine modules: ten links of 100 mm
                speed.result.speed_mm_s, 1e-6);

    const SearchPoint backing = best_for(SearchGoal::Speed, {{"period", -4, -0.67}});
    EXPECT_LT(backing.result.speed_mm_s, -100) << "it backs up";
    EXPECT_GT(backing.goal, 0.1) << "and that is its speed";
}

// The search spends its budget (restarting its polish from the best points
// no polish has been near) and budgets nest: a search's runs are the first
// runs of any search with a larger budget, so more runs never end worse.
// A stand-in with two hills, the higher one narrow, shows both.
TEST(GaitSearch, SpendsItsBudgetAndLargerBudgetsNeverEndWorse) {
    const auto hills = [](const std::vector<double>& v, LabResult* r, std::string*, const CycleProgress&) {
        const double a = v[0] / 90, l = v[1] / 180;
        const double broad = 0.5 * std::exp(-((a - 0.3) * (a - 0.3) + (l - 0.3) * (l - 0.3)) / 0.08);
        const double narrow = 1.0 * std::exp(-((a - 0.8) * (a - 0.8) + (l - 0.75) * (l - 0.75)) / 0.01);
        r->speed_body_lengths_per_s = broad + narrow;
        r->speed_body_lengths_per_cycle = r->speed_body_lengths_per_s;
        r->cycle_s = 1;
        return true;
    };
    std::vector<SearchRun> runs;
    for (const int budget : {12, 30, 60, 120}) {
        SearchRun run;
        std::string error;
        ASSERT_TRUE(
            search_with(Search{SearchGoal::Speed, {{"amplitude", 0, 90}, {"lag", 0, 180}}, budget, 0.2},
                        hills, &run, &error))
            << error;
        EXPECT_EQ(static_cast<int>(run.points.size()), budget) << "the budget is spent";
        runs.push_back(std::move(run));
    }
    for (std::size_t k = 1; k < runs.size(); ++k) {
        SCOPED_TRACE(k);
        for (std::size_t i = 0; i < runs[k - 1].points.size(); ++i)
            ASSERT_EQ(runs[k].points[i].values, runs[k - 1].points[i].values) << "run " << i;
        EXPECT_GE(best_of(runs[k]).goal, best_of(runs[k - 1]).goal);
    }
    EXPECT_GT(best_of(runs.back()).goal, 0.95) << "the restarts find the narrow hill";
}

// What the twin's physics says of the fastest gait, as the search finds it.
TEST(GaitSearch, FindsWhatThePhysicsSays) {
    const struct {
        const char* what;
        sim::Friction friction;
        std::vector<SearchBound> over;
        std::function<void(const LabOptions&, const SearchRun&)> check;
    } cases[] = {
        {"sideways friction ten times the forward: the fastest amplitude between 30 and 50 degrees",
         {0.1, 0.1, 1.0},
         {{"amplitude", 10, 80}},
         [](const LabOptions& o, const SearchRun& run) {
             ASSERT_EQ(search_verdict(*o.search, run), "");
             EXPECT_GE(best_of(run).values[0], 30);
             EXPECT_LE(best_of(run).values[0], 50);
         }},
        // On any floor as grippy along the body as across it, no gait a real
        // body can make moves it: every gait the search tried that keeps
        // the constraints (a body that coils through itself does not)
        // stays below the speed that counts as moving.
        {"equal friction 0.1 every way",
         {0.1, 0.1, 0.1},
         {{"amplitude", 10, 80}, {"lag", 20, 180}},
         no_gait_moves},
        {"equal friction 0.5 every way",
         {0.5, 0.5, 0.5},
         {{"amplitude", 10, 80}, {"lag", 20, 180}},
         no_gait_moves},
        {"equal friction 1 every way", {1, 1, 1}, {{"amplitude", 10, 80}, {"lag", 20, 180}}, no_gait_moves},
        {"Hu's cloth (0.11 forward, 0.14 backward, 0.20 sideways): below 0.2 body lengths per cycle",
         {0.11, 0.14, 0.20},
         {{"amplitude", 10, 80}, {"lag", 20, 180}},
         [](const LabOptions&, const SearchRun& run) {
             double fastest = -1;
             for (const SearchPoint& p : run.points)
                 fastest = std::max(fastest, p.result.speed_body_lengths_per_cycle);
             EXPECT_LT(fastest, 0.2);
             EXPECT_GT(fastest, 0.05) << "it crawls, slowly";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LabOptions o;
        o.cycles = 4;
        o.robot.friction = c.friction;
        o.search = Search{SearchGoal::Speed, c.over, 16, 0.2};
        c.check(o, searched(o));
    }
}

// Where the fastest gaits of the range break a constraint, the answer is
// the best that keeps them all, and the search did see faster ones: the
// constraint cut. The drive asks at most 483 B/s for nine modules at its
// fastest cycle, less than the line carries, so the line's case is a
// stand-in run whose speed grows as the period shortens.
TEST(GaitSearch, NeverAnswersWithAGaitThatBreaksAConstraint) {
    const auto stand_in = [](const std::vector<double>& values, LabResult* r, std::string*,
                             const CycleProgress&) {
        const double period = values[0];
        r->cycle_s = period;
        r->speed_body_lengths_per_cycle = 1 / period;
        r->speed_body_lengths_per_s = r->speed_body_lengths_per_cycle / period;
        r->line_asked_bytes_per_s = 81 * 8 / period;  // eight rounds of nine widths a cycle
        r->line_overloaded = r->line_asked_bytes_per_s > 960;
        return true;
    };
    const struct {
        const char* what;
        std::function<void(LabOptions&)> robot;
        std::function<bool(const LabResult&)> broken;
    } cases[] = {
        {"servos of 100 degrees per second at a 1 s cycle",
         [](LabOptions& o) { o.robot.servo_speed_deg_s = 100; },
         [](const LabResult& r) { return r.servos_behind; }},
        {"every channel held within 1250..1750 us (22.5 degrees either side)",
         [](LabOptions& o) {
             for (ChannelProfile& c : o.profile.channels) c.lowest = 1250, c.highest = 1750;
         },
         [](const LabResult& r) { return r.held_widths > 0; }},
        {"the stand-in: a period below 0.675 s overloads the line",
         {},
         [](const LabResult& r) { return r.line_overloaded; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SearchRun run;
        std::string error;
        Search search;
        if (c.robot) {
            LabOptions o = one_second_gait();
            o.cycles = 4;
            c.robot(o);
            search = Search{SearchGoal::Speed, {{"amplitude", 10, 80}}, 14, 0.2};
            o.search = search;
            ASSERT_TRUE(run_search(o, &run, &error)) << error;
        } else {
            search = Search{SearchGoal::Speed, {{"period", 0.3, 3}}, 30, 0.2};
            ASSERT_TRUE(search_with(search, stand_in, &run, &error)) << error;
        }
        ASSERT_EQ(search_verdict(search, run), "");
        const SearchPoint& best = best_of(run);
        EXPECT_FALSE(c.broken(best.result)) << parameters_text(search, best.values);
        EXPECT_EQ(best.violation, 0);
        bool cut = false;
        for (const SearchPoint& p : run.points) {
            EXPECT_EQ(p.violation > 0, c.broken(p.result)) << "the violation is the constraint's";
            cut = cut || (c.broken(p.result) && p.goal > best.goal);
        }
        EXPECT_TRUE(cut) << "faster gaits in the range break the constraint";
        if (!c.robot) {
            EXPECT_NEAR(best.values[0], 0.68, 0.011) << "the shortest period the line carries";
        }
    }
}

}  // namespace
}  // namespace snake::lab
