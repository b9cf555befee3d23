#include "gait_lab/lab_search.h"

#include "gait_lab/lab_run.h"
#include "replay/modelled_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlopt.hpp>
#include <optional>

namespace snake::lab {

namespace {

// The global stage's runs for each option searched, whatever the budget
// (DIRECT-L needs its first 2n + 1 points to divide the box at all); the
// polishes have the rest.
constexpr int kGlobalRunsPerOption = 5;
// DIRECT-L's calls in its last round at most: beyond, the budget's bound
// (at most 5000 runs) has long been reached.
constexpr long long kMostGlobalCalls = 1 << 20;
// What counts as near, in parts of each range, for where polishes start: a
// point is a basin's best when no better point lies this near, and a new
// polish starts this far from where every earlier one started and ended.
constexpr double kBasin = 0.15;
// The polish's first step, in parts of the spacing the global stage's
// points would have spread evenly.
constexpr double kPolishStep = 0.3;
// The polish stops once its simplex is smaller than this, in parts of each
// range: a tenth of a degree in 90.
constexpr double kPolishTolerance = 1e-3;
// Turn below this many degrees a cycle is the lab's noise, not a turn.
constexpr double kLeastTurn = 1.0;
// A twin that stopped being a number breaks more than any limit can.
constexpr double kNotANumberViolation = 10;
// Where the turn's and the cost's scores change fastest (see score).
constexpr double kTurnScale_deg = 10;
constexpr double kCostScale = 1;

int decimals(const std::string& name) {
    const NumericRange* range = numeric_range(name);
    if (!range) return 3;
    // A count or the family's place: the search's grid is whole.
    if (range->whole) return 0;
    const std::string unit = range->unit;
    if (unit == "s") return 2;
    if (unit == "degrees") return 1;
    return 3;
}

std::string figure(double v, int places) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", places, v);
    // A bound typed finer than the grid is printed as typed.
    if (std::strtod(text, nullptr) != v) std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// What the optimiser minimises: every point that keeps the constraints
// scores in (-1, 1), better lower, every point that breaks one 1 or more,
// growing with how far it breaks them (Deb's rules as one number: the
// feasible beat the infeasible, and among these the nearer win). The
// squashing keeps the order of the goal, which is all Nelder-Mead compares.
double score(SearchGoal goal, double value, double violation) {
    if (violation > 0) return 1 + violation;
    switch (goal) {
    case SearchGoal::Speed:
    case SearchGoal::Stride: return -value / (1 + std::abs(value));
    case SearchGoal::Turn: return -value / (kTurnScale_deg + value);
    case SearchGoal::Economy: return value / (kCostScale + value);
    }
    return 1;
}

}  // namespace

double goal_value(SearchGoal goal, const LabResult& r) {
    switch (goal) {
    case SearchGoal::Speed: return r.backward ? -r.speed_body_lengths_per_s : r.speed_body_lengths_per_s;
    case SearchGoal::Stride:
        return r.backward ? -r.speed_body_lengths_per_cycle : r.speed_body_lengths_per_cycle;
    case SearchGoal::Economy: return r.cost_of_transport;
    case SearchGoal::Turn: return std::abs(r.turn_deg_per_cycle);
    }
    return 0;
}

bool better(SearchGoal goal, double a, double b) { return goal_facts(goal).lower_is_better ? a < b : a > b; }

std::string goal_unit(SearchGoal goal) { return goal_facts(goal).unit; }

std::string goal_name(SearchGoal goal) { return goal_facts(goal).name; }

double constraint_violation(const Search& search, const LabResult& r) {
    if (!r.finite) return kNotANumberViolation;
    double v = 0;
    if (r.line_overloaded)
        v += r.line_asked_bytes_per_s /
                 std::max(1.0, std::min(r.line_bytes_per_s, wire::bytes_per_second(kModelledLineBaud))) -
             1;
    // Degrees still to go over the largest swing a joint has.
    if (r.servos_behind) v += r.servo_lag_deg / sim::SnakeTwin::kMaxAngleDeg;
    // How far into each other the links would have to go, in module widths.
    if (r.crosses_itself) v += 1 - r.closest_links.distance_mm / r.module_width_mm;
    if (r.held_widths > 0) {
        // The share of the widths sent that the limits held.
        const int cycles = static_cast<int>(r.centres.size()) - r.warm_up_cycles;
        const double sent = r.line_bytes_per_s * cycles * r.cycle_s / wire::kWidthFrameBytes;
        v += sent > 0 ? std::min(1.0, static_cast<double>(r.held_widths) / sent) : 1.0;
    }
    if (search.goal == SearchGoal::Economy && goal_value(SearchGoal::Stride, r) < search.at_least)
        v += (search.at_least - goal_value(SearchGoal::Stride, r)) / search.at_least;
    return v;
}

std::string broken_constraints(const Search& search, const LabResult& r) {
    if (!r.finite) return "the twin's state became not a number";
    std::string out;
    const auto add = [&](const std::string& what) { out += (out.empty() ? "" : ", ") + what; };
    char text[128];
    if (r.line_overloaded) add("the line asked for " + line_load(r));
    if (r.servos_behind) {
        std::snprintf(text, sizeof text, "servos behind by up to %.1f degrees", r.servo_lag_deg);
        add(text);
    }
    if (r.held_widths > 0) add(std::to_string(r.held_widths) + " widths held at the robot's limits");
    if (r.crosses_itself) add("the body " + crossing_text(r));
    if (search.goal == SearchGoal::Economy && goal_value(SearchGoal::Stride, r) < search.at_least) {
        std::snprintf(text, sizeof text, "%.3f of the %g body lengths per cycle asked",
                      goal_value(SearchGoal::Stride, r), search.at_least);
        add(text);
    }
    return out;
}

double on_print_grid(const std::string& name, double value) {
    const double scale = std::pow(10.0, decimals(name));
    return std::round(value * scale) / scale;
}

std::string parameters_text(const Search& search, const std::vector<double>& values) {
    std::string out;
    for (std::size_t i = 0; i < search.over.size() && i < values.size(); ++i) {
        const std::string& name = search.over[i].name;
        const NumericRange* range = numeric_range(name);
        const std::string unit = range ? range->unit : "";
        if (!out.empty()) out += ", ";
        // The family by its name.
        LabOptions probe;
        if (name == "family" && set_numeric_option(probe, name, values[i])) {
            out += name + " " + std::string(family_name(probe.undulation.family));
            continue;
        }
        out += name + " " + figure(values[i], decimals(name));
        out += unit == "degrees" ? "°" : unit.empty() ? "" : " " + unit;
    }
    return out;
}

bool search_with(const Search& search, const PointRun& run_point, SearchRun* run, std::string* error,
                 const SearchProgress& progress) {
    *run = {};
    const std::size_t n = search.over.size();
    if (n == 0 || search.budget < 1) {
        *error = "the search has nothing to search or no runs to search with";
        return false;
    }
    // Each option's range is searched as 0..1: DIRECT divides the unit box,
    // and the polish's steps are parts of each range.
    const auto values_at = [&](const std::vector<double>& unit) {
        std::vector<double> v(n);
        for (std::size_t i = 0; i < n; ++i) {
            const SearchBound& b = search.over[i];
            const double at = b.lo + std::clamp(unit[i], 0.0, 1.0) * (b.hi - b.lo);
            v[i] = std::clamp(on_print_grid(b.name, at), b.lo, b.hi);
        }
        return v;
    };
    // The optimisers come back to points they ran (the polish's steps fall
    // on the print grid): those cost no run.
    std::map<std::vector<double>, double> scored;
    bool global = true;
    std::string failure;
    const auto objective = [&](const std::vector<double>& unit) -> double {
        const std::vector<double> values = values_at(unit);
        if (const auto known = scored.find(values); known != scored.end()) return known->second;
        if (static_cast<int>(run->points.size()) >= search.budget) throw nlopt::forced_stop();
        SearchPoint point{values, {}, 0, 0, global};
        std::string why;
        CycleProgress cycles;
        if (progress) cycles = [&](int done, int all) { progress(*run, done, all); };
        if (!run_point(values, &point.result, &why, cycles)) {
            failure = parameters_text(search, values) + ": " + why;
            throw nlopt::forced_stop();
        }
        point.goal = goal_value(search.goal, point.result);
        point.violation = constraint_violation(search, point.result);
        const double s = score(search.goal, point.goal, point.violation);
        run->points.push_back(std::move(point));
        if (global) ++run->global_runs;
        const int at = static_cast<int>(run->points.size()) - 1;
        const SearchPoint& p = run->points.back();
        if (p.violation == 0 &&
            (run->best < 0 ||
             better(search.goal, p.goal, run->points[static_cast<std::size_t>(run->best)].goal)))
            run->best = at;
        scored.emplace(values, s);
        if (progress) progress(*run, 0, 0);
        return s;
    };
    struct Call {
        const decltype(objective)* f;
        std::size_t n;
    } call{&objective, n};
    const auto nlopt_objective = [](unsigned, const double* x, double*, void* data) -> double {
        const auto* c = static_cast<const Call*>(data);
        return (*c->f)(std::vector<double>(x, x + c->n));
    };
    const auto optimise = [&](nlopt::opt& opt, std::vector<double>& x) {
        opt.set_lower_bounds(std::vector<double>(n, 0.0));
        opt.set_upper_bounds(std::vector<double>(n, 1.0));
        opt.set_min_objective(nlopt_objective, &call);
        double f = 0;
        try {
            opt.optimize(x, f);
        } catch (const nlopt::forced_stop&) {
            // The stage's runs are spent, or a run failed.
        } catch (const nlopt::roundoff_limited&) {
            // Round-off near a converged simplex: what was run stands.
        } catch (const std::exception& e) {
            if (failure.empty()) failure = std::string("the optimiser failed: ") + e.what();
        }
        return failure.empty();
    };

    // Rounds of DIRECT-L over the whole box and a polish: DIRECT-L first
    // for a fixed number of calls whatever the budget, then a bounded
    // Nelder-Mead (the polish) from the best point of a basin no polish has
    // been to; each further round runs DIRECT-L for twice the calls (the points it ran already
    // cost nothing, so only the new ones are runs) and polishes again,
    // until the budget is spent. Every stage is deterministic and none
    // depends on the budget but for where it stops: a search's runs are the
    // first runs of any search with a larger budget, so a larger budget
    // never ends worse.
    const int least_global = static_cast<int>(2 * n + 1);
    const auto unit_of = [&](const SearchPoint& p) {
        std::vector<double> u(n);
        for (std::size_t i = 0; i < n; ++i) {
            const SearchBound& b = search.over[i];
            u[i] = (p.values[i] - b.lo) / (b.hi - b.lo);
        }
        return u;
    };
    const auto apart = [](const std::vector<double>& a, const std::vector<double>& b) {
        double most = 0;
        for (std::size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
        return most;
    };
    const auto spent = [&] { return static_cast<int>(run->points.size()) >= search.budget; };
    // Where polishes started and where they ended.
    std::vector<std::vector<double>> polished;
    const auto score_of = [&](const SearchPoint& p) { return score(search.goal, p.goal, p.violation); };
    for (long long calls = std::max(least_global, kGlobalRunsPerOption * static_cast<int>(n));
         !spent() && calls <= kMostGlobalCalls; calls *= 2) {
        const std::size_t round_start = run->points.size();
        global = true;
        nlopt::opt direct(nlopt::GN_DIRECT_L, static_cast<unsigned>(n));
        direct.set_maxeval(static_cast<int>(calls));
        std::vector<double> centre(n, 0.5);
        if (!optimise(direct, centre)) {
            *error = failure;
            return false;
        }
        global = false;
        if (spent()) break;
        // A polish starts where a basin's best point is (multi-level
        // single linkage): a point that no better point lies near, and no
        // polish started or ended near; the best of those by score (keeping
        // the constraints first, then the nearest to keeping them).
        std::vector<std::vector<double>> units;
        for (const SearchPoint& p : run->points) units.push_back(unit_of(p));
        std::optional<std::size_t> start;
        for (std::size_t i = 0; i < run->points.size(); ++i) {
            const double sc = score_of(run->points[i]);
            if (start && sc >= score_of(run->points[*start])) continue;
            const auto near = [&](const std::vector<double>& v) { return apart(units[i], v) < kBasin; };
            if (std::any_of(polished.begin(), polished.end(), near)) continue;
            bool beaten = false;
            for (std::size_t j = 0; j < run->points.size() && !beaten; ++j)
                beaten = j != i && score_of(run->points[j]) < sc && near(units[j]);
            if (!beaten) start = i;
        }
        if (!start) {
            if (run->points.size() == round_start) break;  // nothing new anywhere: the box is covered
            continue;
        }
        std::vector<double> x = units[*start];
        polished.push_back(x);
        const std::size_t before = run->points.size();
        // Nelder-Mead rather than Sbplx: on the three options' speed and
        // stride problems it reaches 98 % of a grid's best in 33 and 37
        // runs where Sbplx needed 46 and 55.
        nlopt::opt polish(nlopt::LN_NELDERMEAD, static_cast<unsigned>(n));
        // First steps a third of the spacing the global stage's points had:
        // it starts inside the best point's cell.
        const double step = std::clamp(
            kPolishStep * std::pow(static_cast<double>(run->global_runs), -1.0 / static_cast<double>(n)),
            0.02, 0.25);
        polish.set_initial_step(std::vector<double>(n, step));
        polish.set_xtol_abs(std::vector<double>(n, kPolishTolerance));
        // Points it comes back to cost nothing but are counted by NLopt:
        // a bound on those too.
        polish.set_maxeval(20 * search.budget);
        if (!optimise(polish, x)) {
            *error = failure;
            return false;
        }
        // Where this polish ended: its best point.
        std::optional<std::size_t> end;
        for (std::size_t i = before; i < run->points.size(); ++i)
            if (!end || score_of(run->points[i]) < score_of(run->points[*end])) end = i;
        if (end) polished.push_back(unit_of(run->points[*end]));
    }
    return true;
}

bool run_search(const LabOptions& options, SearchRun* run, std::string* error,
                const SearchProgress& progress) {
    if (!options.search) {
        *error = "no search was asked for";
        return false;
    }
    const Search& search = *options.search;
    const PointRun lab_run = [&](const std::vector<double>& values, LabResult* result, std::string* why,
                                 const CycleProgress& cycles) {
        const std::optional<LabOptions> o = with_values(options, values, why);
        if (!o) return false;
        if (run_from_options(*o, result, why, cycles)) return true;
        // A twin that is no longer a number is an answer about this gait.
        return !result->finite;
    };
    return search_with(search, lab_run, run, error, progress);
}

std::optional<LabOptions> with_values(const LabOptions& options, const std::vector<double>& values,
                                      std::string* error) {
    LabOptions o = options;
    o.search.reset();
    for (std::size_t i = 0; i < values.size() && i < options.search->over.size(); ++i)
        if (!set_numeric_option(o, options.search->over[i].name, values[i])) {
            *error = "cannot set " + options.search->over[i].name;
            return std::nullopt;
        }
    return o;
}

std::string search_verdict(const Search& search, const SearchRun& run) {
    char text[256];
    if (run.points.empty()) return "the search ran no gait";
    if (search.goal == SearchGoal::Turn) {
        double most = 0;
        for (const SearchPoint& p : run.points) most = std::max(most, std::abs(p.result.turn_deg_per_cycle));
        if (most < kLeastTurn) {
            std::snprintf(text, sizeof text,
                          "no gait in the range turns the snake: best turn %.2f degrees per cycle", most);
            return text;
        }
    } else {
        // Moving at all is a stride, whatever the goal: the way the gait
        // drives, over its cycle.
        double fastest = -1e300;
        for (const SearchPoint& p : run.points)
            fastest = std::max(fastest, goal_value(SearchGoal::Stride, p.result));
        if (fastest < kLeastMovingSpeed) {
            std::snprintf(text, sizeof text,
                          "no gait in the range moves the snake%s: best stride %.3f body lengths per cycle",
                          run.points.front().result.backward ? " backwards" : "", fastest);
            return text;
        }
    }
    if (run.best >= 0) return "";
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < run.points.size(); ++i)
        if (run.points[i].violation < run.points[nearest].violation) nearest = i;
    const SearchPoint& p = run.points[nearest];
    return "no gait in the range keeps to the line, the servo speed and the robot's limits" +
           std::string(search.goal == SearchGoal::Economy ? " at the speed asked" : "") + ": the nearest, " +
           parameters_text(search, p.values) + ", has " + broken_constraints(search, p.result);
}

}  // namespace snake::lab
