// The gait search (snake-gait-lab --optimise) for nine modules over
// amplitude 10..80 degrees, lag 20..180 degrees and period 0.67..4 s, ten
// cycles a run:
//  1. the speed search with a budget of 200 on one core: time (goal: 60 s
//     or less);
//  2. for speed (body lengths a second) and stride (a cycle): evaluations
//     until it reaches 98 % of the best of an 8 x 9 x 7 grid of the same box,
//     against the grid's 504, random search (seed 1) and a plain bounded
//     Nelder-Mead from the box's centre with the same budget; and the best
//     at budgets 25, 50, 100 and 200 (a larger budget never ends worse);
//  3. turn over four options: the best each of the three reaches within
//     40, 100 and 200 evaluations;
//  4. the Pareto front of speed against cost of transport on friction
//     1:1:10 and on Hu's cloth (0.11, 0.14, 0.20): the economy search at
//     speeds asked between half and 95 % of the fastest gait's.
#include "gait_lab/lab_run.h"
#include "gait_lab/lab_search.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlopt.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace snake::lab;

constexpr int kBudget = 200;
constexpr double kShare = 0.98;

double cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

LabOptions nine_modules(const snake::sim::Friction& friction = {}) {
    LabOptions o;
    o.robot.friction = friction;
    return o;
}

Search speed_search(int budget) {
    return Search{SearchGoal::Speed, default_search_bounds(SearchGoal::Speed), budget, 0.2};
}

// The first evaluation (counted from 1) that keeps the constraints and
// reaches at_least; 0 for none.
int evaluations_to(const std::vector<SearchPoint>& points, double at_least) {
    for (std::size_t i = 0; i < points.size(); ++i)
        if (points[i].violation == 0 && points[i].goal >= at_least) return static_cast<int>(i) + 1;
    return 0;
}

std::string count_text(int n) { return n > 0 ? std::to_string(n) : std::string("not within the budget"); }

// The grid of the three options' box, run once; empty when it failed.
std::vector<SweepRow> grid_rows() {
    LabOptions o = nine_modules();
    o.sweeps = {Sweep{"amplitude", 10, 80, 10}, Sweep{"lag", 20, 180, 20}, Sweep{"period", 0.67, 4, 0.555}};
    std::vector<SweepRow> rows;
    std::string error;
    if (!run_sweep(o, &rows, &error)) std::printf("grid: %s\n", error.c_str());
    return rows;
}

// The grid's best value of the search's goal within the constraints; -1 for none.
double grid_best(const Search& search, const std::vector<SweepRow>& rows) {
    double best = -1;
    for (const SweepRow& r : rows)
        if (constraint_violation(search, r.result) == 0)
            best = std::max(best, goal_value(search.goal, r.result));
    return best;
}

// A point's run of the lab, as the search and the baselines take it.
bool run_point(const Search& search, const std::vector<double>& values, SearchPoint* p) {
    LabOptions searched = nine_modules();
    searched.search = search;
    p->values = values;
    std::string error;
    const std::optional<LabOptions> o = with_values(searched, values, &error);
    if (!o || (!run_from_options(*o, &p->result, &error) && p->result.finite)) {
        std::printf("run: %s\n", error.c_str());
        return false;
    }
    p->goal = goal_value(search.goal, p->result);
    p->violation = constraint_violation(search, p->result);
    return true;
}

// A plain bounded Nelder-Mead from the box's centre, on the same runs: the
// goal squashed as the search squashes it, a broken constraint worse than
// any gait that keeps them.
bool nelder_mead(const Search& search, std::vector<SearchPoint>& points) {
    const std::size_t n = search.over.size();
    struct Context {
        const Search& search;
        std::vector<SearchPoint>& points;
        bool failed = false;
    } context{search, points};
    const auto objective = [](unsigned dims, const double* x, double*, void* data) -> double {
        auto& c = *static_cast<Context*>(data);
        if (static_cast<int>(c.points.size()) >= c.search.budget) throw nlopt::forced_stop();
        std::vector<double> values(dims);
        for (unsigned i = 0; i < dims; ++i) {
            const SearchBound& b = c.search.over[i];
            values[i] = std::clamp(on_print_grid(b.name, b.lo + x[i] * (b.hi - b.lo)), b.lo, b.hi);
        }
        SearchPoint p;
        if (!run_point(c.search, values, &p)) {
            c.failed = true;
            throw nlopt::forced_stop();
        }
        c.points.push_back(p);
        if (p.violation > 0) return 1 + p.violation;
        return -p.goal / (1 + std::abs(p.goal));
    };
    nlopt::opt nm(nlopt::LN_NELDERMEAD, static_cast<unsigned>(n));
    nm.set_lower_bounds(std::vector<double>(n, 0.0));
    nm.set_upper_bounds(std::vector<double>(n, 1.0));
    nm.set_min_objective(objective, &context);
    nm.set_initial_step(std::vector<double>(n, 0.25));
    nm.set_xtol_abs(std::vector<double>(n, 1e-3));
    nm.set_maxeval(search.budget);
    std::vector<double> x(n, 0.5);
    double f = 0;
    try {
        nm.optimize(x, f);
    } catch (const std::exception&) {
        // Its runs are spent, it converged on round-off, or a run failed (said above).
    }
    return !context.failed;
}

double best_within(const std::vector<SearchPoint>& points, int budget) {
    double best = -1e300;
    for (std::size_t i = 0; i < points.size() && static_cast<int>(i) < budget; ++i)
        if (points[i].violation == 0) best = std::max(best, points[i].goal);
    return best;
}

// False when a run failed for another reason than a body that blew up.
bool random_search(const Search& search, unsigned seed, std::vector<SearchPoint>& points) {
    std::mt19937 random(seed);
    for (int i = 0; i < search.budget; ++i) {
        std::vector<double> values;
        for (const SearchBound& b : search.over)
            values.push_back(
                on_print_grid(b.name, std::uniform_real_distribution<double>(b.lo, b.hi)(random)));
        SearchPoint p;
        if (!run_point(search, values, &p)) return false;
        points.push_back(std::move(p));
    }
    return true;
}

// The lab's search on its own runs.
bool lab_search(const Search& search, SearchRun* run) {
    LabOptions o = nine_modules();
    o.search = search;
    std::string error;
    if (!run_search(o, run, &error)) {
        std::printf("search: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Runs to 98 % of the grid's best for the search and the baselines, and the
// search's best at nested budgets.
bool against_the_grid(SearchGoal goal, const std::vector<SweepRow>& grid) {
    Search search = speed_search(kBudget);
    search.goal = goal;
    const double best = grid_best(search, grid);
    if (best <= 0) return false;
    SearchRun run;
    std::vector<SearchPoint> random, nm;
    if (!lab_search(search, &run) || !random_search(search, 1, random) || !nelder_mead(search, nm))
        return false;
    const std::string unit = goal_unit(goal);
    std::printf("%s (%s): evaluations to %.0f %% of the grid's best %.3f (%d runs):\n",
                goal_name(goal).c_str(), unit.c_str(), 100 * kShare, best, static_cast<int>(grid.size()));
    const auto line = [&](const char* who, const std::vector<SearchPoint>& points) {
        std::printf("  %-12s %s (best %.3f after %zu)\n", who,
                    count_text(evaluations_to(points, kShare * best)).c_str(),
                    best_within(points, static_cast<int>(points.size())), points.size());
    };
    line("search:", run.points);
    line("Nelder-Mead:", nm);
    line("random:", random);
    std::printf("  the search's best at budgets");
    for (const int budget : {25, 50, 100, 200}) {
        Search smaller = search;
        smaller.budget = budget;
        SearchRun part;
        if (!lab_search(smaller, &part)) return false;
        std::printf(" %d: %.3f%s", budget, best_within(part.points, budget), budget == 200 ? "\n" : ",");
    }
    return true;
}

// Turn over four options: what each reaches within a few budgets.
bool turn_reached() {
    Search search{SearchGoal::Turn, default_search_bounds(SearchGoal::Turn), kBudget, 0.2};
    SearchRun run;
    std::vector<SearchPoint> random, nm;
    if (!lab_search(search, &run) || !random_search(search, 1, random) || !nelder_mead(search, nm))
        return false;
    std::printf("turn (degrees per cycle, four options): best within 40, 100, 200 evaluations\n");
    const auto line = [&](const char* who, const std::vector<SearchPoint>& points) {
        std::printf("  %-12s %.1f, %.1f, %.1f\n", who, best_within(points, 40), best_within(points, 100),
                    best_within(points, 200));
    };
    line("search:", run.points);
    line("Nelder-Mead:", nm);
    line("random:", random);
    return true;
}

// False when a search failed.
bool pareto(const char* floor, const snake::sim::Friction& friction) {
    constexpr int kEach = 40;
    LabOptions o = nine_modules(friction);
    o.search = speed_search(kEach);
    SearchRun fastest;
    std::string error;
    if (!run_search(o, &fastest, &error) || fastest.best < 0) {
        std::printf("%s: %s\n", floor,
                    error.empty() ? search_verdict(*o.search, fastest).c_str() : error.c_str());
        return false;
    }
    const SearchPoint& top = fastest.points[static_cast<std::size_t>(fastest.best)];
    std::printf("%s, speed against cost of transport (economy search, budget %d each):\n", floor, kEach);
    std::printf("  %9s  %8s  %8s  %s\n", "asked", "speed", "cost", "gait");
    const auto row = [&](const char* asked, const Search& s, const SearchPoint& p) {
        std::printf("  %9s  %8.3f  %8.3g  %s\n", asked, p.result.speed_body_lengths_per_cycle,
                    p.result.cost_of_transport, parameters_text(s, p.values).c_str());
    };
    std::vector<SearchPoint> all = fastest.points;
    for (const double share : {0.5, 0.7, 0.85, 0.95}) {
        LabOptions e = o;
        e.search->goal = SearchGoal::Economy;
        e.search->at_least = share * top.result.speed_body_lengths_per_cycle;
        SearchRun run;
        if (!run_search(e, &run, &error)) {
            std::printf("  %s\n", error.c_str());
            return false;
        }
        char asked[32];
        std::snprintf(asked, sizeof asked, ">= %.3f", e.search->at_least);
        if (run.best < 0)
            std::printf("  %9s  %s\n", asked, search_verdict(*e.search, run).c_str());
        else
            row(asked, *e.search, run.points[static_cast<std::size_t>(run.best)]);
        all.insert(all.end(), run.points.begin(), run.points.end());
    }
    row("fastest", *o.search, top);
    // Every evaluation of the five searches that keeps the constraints and
    // that no other beats on both speed and cost.
    const Search plain = speed_search(kEach);
    std::vector<const SearchPoint*> front;
    for (const SearchPoint& p : all) {
        if (constraint_violation(plain, p.result) > 0 || p.result.speed_body_lengths_per_cycle <= 0) continue;
        bool beaten = false;
        for (const SearchPoint& q : all)
            if (constraint_violation(plain, q.result) == 0 &&
                q.result.speed_body_lengths_per_cycle >= p.result.speed_body_lengths_per_cycle &&
                q.result.cost_of_transport <= p.result.cost_of_transport &&
                (q.result.speed_body_lengths_per_cycle > p.result.speed_body_lengths_per_cycle ||
                 q.result.cost_of_transport < p.result.cost_of_transport))
                beaten = true;
        if (!beaten) front.push_back(&p);
    }
    std::sort(front.begin(), front.end(), [](const SearchPoint* a, const SearchPoint* b) {
        return a->result.speed_body_lengths_per_cycle < b->result.speed_body_lengths_per_cycle;
    });
    front.erase(
        std::unique(front.begin(), front.end(),
                    [](const SearchPoint* a, const SearchPoint* b) { return a->values == b->values; }),
        front.end());
    std::printf("  front of all %zu evaluations: %zu gaits\n", all.size(), front.size());
    for (const SearchPoint* p : front) row("", plain, *p);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const Search search = speed_search(kBudget);
    LabOptions o = nine_modules();
    o.search = search;
    SearchRun run;
    std::string error;
    const double cpu_start = cpu_s();
    const auto wall_start = std::chrono::steady_clock::now();
    if (!run_search(o, &run, &error) || run.best < 0) {
        std::printf("speed search: %s\n",
                    error.empty() ? search_verdict(search, run).c_str() : error.c_str());
        return 1;
    }
    const double cpu = cpu_s() - cpu_start;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    const SearchPoint& best = run.points[static_cast<std::size_t>(run.best)];
    std::printf(
        "speed search, nine modules, budget %d: %zu evaluations (DIRECT-L %d, polishes %zu) in %.1f "
        "s of one "
        "core (goal <= 60 s), %.1f s wall\n",
        kBudget, run.points.size(), run.global_runs, run.points.size() - run.global_runs, cpu, wall);
    std::printf("  %s\n  %s\n", result_line(best.result).c_str(),
                parameters_text(search, best.values).c_str());

    const std::vector<SweepRow> grid = grid_rows();
    if (grid.empty()) return 1;
    if (!against_the_grid(SearchGoal::Speed, grid) || !against_the_grid(SearchGoal::Stride, grid) ||
        !turn_reached())
        return 1;

    const bool fronts = pareto("friction 1:1:10 (0.1, 0.1, 1.0)", {0.1, 0.1, 1.0}) &&
                        pareto("Hu's cloth (0.11, 0.14, 0.20)", {0.11, 0.14, 0.20});
    return fronts ? 0 : 1;
}
