// The gait search (snake-gait-lab --optimise) for nine modules over
// amplitude 10..80 degrees, lag 20..180 degrees and period 0.67..4 s, ten
// cycles a run:
//  1. the speed search with a budget of 200 on one core: time (goal: 60 s
//     or less);
//  2. evaluations until it reaches 98 % of the best of an 8 x 9 x 7 grid of
//     the same box, against the grid's 504 and against random search with
//     the same budget (seed 1);
//  3. the Pareto front of speed against cost of transport on friction
//     1:1:10 and on Hu's cloth (0.11, 0.14, 0.20): the economy search at
//     speeds asked between half and 95 % of the fastest gait's.
#include "gait_lab/lab_run.h"
#include "gait_lab/lab_search.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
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

// The grid's best speed within the constraints, and in *runs how many runs it took; -1 when it failed.
double grid_best(const Search& search, int* runs) {
    LabOptions o = nine_modules();
    o.sweeps = {Sweep{"amplitude", 10, 80, 10}, Sweep{"lag", 20, 180, 20}, Sweep{"period", 0.67, 4, 0.555}};
    std::vector<SweepRow> rows;
    std::string error;
    if (!run_sweep(o, &rows, &error)) {
        std::printf("grid: %s\n", error.c_str());
        return -1;
    }
    double best = -1;
    for (const SweepRow& r : rows)
        if (constraint_violation(search, r.result) == 0)
            best = std::max(best, r.result.speed_body_lengths_per_cycle);
    *runs = static_cast<int>(rows.size());
    std::printf(
        "grid: %d runs (amplitude every 10 degrees, lag every 20, period every 0.555 s): best %.3f body "
        "lengths per cycle\n",
        *runs, best);
    return best;
}

// False when a run failed for another reason than a body that blew up.
bool random_search(const Search& search, unsigned seed, std::vector<SearchPoint>& points) {
    std::mt19937 random(seed);
    for (int i = 0; i < search.budget; ++i) {
        LabOptions o = nine_modules();
        SearchPoint p;
        for (const SearchBound& b : search.over) {
            const double v =
                on_print_grid(b.name, std::uniform_real_distribution<double>(b.lo, b.hi)(random));
            p.values.push_back(v);
            set_numeric_option(o, b.name, v);
        }
        std::string error;
        if (!run_from_options(o, &p.result, &error) && p.result.finite) {
            std::printf("random search: %s\n", error.c_str());
            return false;
        }
        p.goal = goal_value(search.goal, p.result);
        p.violation = constraint_violation(search, p.result);
        points.push_back(std::move(p));
    }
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
        "speed search, nine modules, budget %d: %zu evaluations (DIRECT-L %d, Sbplx %zu) in %.1f s of one "
        "core (goal <= 60 s), %.1f s wall\n",
        kBudget, run.points.size(), run.global_runs, run.points.size() - run.global_runs, cpu, wall);
    std::printf("  %s\n  %s\n", result_line(best.result).c_str(),
                parameters_text(search, best.values).c_str());

    int grid_runs = 0;
    const double grid = grid_best(search, &grid_runs);
    if (grid <= 0) return 1;
    std::vector<SearchPoint> random;
    if (!random_search(search, 1, random)) return 1;
    double random_best = -1;
    for (const SearchPoint& p : random)
        if (p.violation == 0) random_best = std::max(random_best, p.goal);
    std::printf("evaluations to %.0f %% of the grid's best (%.3f):\n", 100 * kShare, kShare * grid);
    std::printf("  search: %s (best %.3f after %zu)\n",
                count_text(evaluations_to(run.points, kShare * grid)).c_str(), best.goal, run.points.size());
    std::printf("  grid:   %d (best %.3f)\n", grid_runs, grid);
    std::printf("  random: %s (best %.3f after %zu, seed 1)\n",
                count_text(evaluations_to(random, kShare * grid)).c_str(), random_best, random.size());

    const bool fronts = pareto("friction 1:1:10 (0.1, 0.1, 1.0)", {0.1, 0.1, 1.0}) &&
                        pareto("Hu's cloth (0.11, 0.14, 0.20)", {0.11, 0.14, 0.20});
    return fronts ? 0 : 1;
}
