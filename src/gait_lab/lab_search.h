#pragma once
// The search for the best undulation (--optimise): rounds of NLopt's
// DIRECT-L over the whole box of the options searched and a bounded
// Nelder-Mead from the best point of a basin not yet polished, until the
// budget is spent; every point is a run of the lab. A point that breaks a constraint
// (the line, the servo speed, the robot's limits, the economy's speed)
// scores worse than every point that keeps them, the more so the more it
// breaks them (see docs/gait-search.md).
#include "gait_lab/gait_lab.h"
#include "gait_lab/lab_options.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace snake::lab {

struct SearchPoint {
    std::vector<double> values;  // the options searched, in Search::over's order
    LabResult result;
    double goal = 0;       // goal_value of the result
    double violation = 0;  // constraint_violation: 0 keeps every constraint
    bool global = true;    // run by the global stage, else by the polish
};

struct SearchRun {
    std::vector<SearchPoint> points;  // every run, in the order run
    int best = -1;                    // the best point that keeps the constraints; -1 for none
    int global_runs = 0;              // how many of the points the global stage ran
};

// One point's run of the lab. A run that fails ends the search: false with
// *error. A twin that stopped being a number is a result (finite false),
// not a failure: such a gait only breaks a constraint.
using PointRun = std::function<bool(const std::vector<double>& values, LabResult* result, std::string* error,
                                    const CycleProgress& progress)>;

// Told after every simulated cycle and after every point: the search so
// far, and the cycles done of all of the running point's (0 of 0 between points).
using SearchProgress = std::function<void(const SearchRun& run, int done, int all)>;

// The goal's value in its unit: body lengths per cycle, cost of transport,
// degrees of turn per cycle either way.
double goal_value(SearchGoal goal, const LabResult& result);
// a is a better value of the goal than b.
bool better(SearchGoal goal, double a, double b);
// The goal's unit, "body lengths per cycle", and its name, "speed".
std::string goal_unit(SearchGoal goal);
std::string goal_name(SearchGoal goal);
// How far a run is from keeping the constraints, in parts of each limit
// summed: 0 when it keeps them all.
double constraint_violation(const Search& search, const LabResult& result);
// What a run breaks, in words: "servos behind by up to 12.3 degrees"; ""
// when it keeps every constraint.
std::string broken_constraints(const Search& search, const LabResult& result);

// An option's value as the search sets it and prints it: to a tenth of a
// degree, a hundredth of a second, so that the printed gait is the gait run.
double on_print_grid(const std::string& name, double value);
// "amplitude 37.2°, lag 41.0°, period 1.84 s"
std::string parameters_text(const Search& search, const std::vector<double>& values);

// The search with its own runs: at most search.budget of them.
bool search_with(const Search& search, const PointRun& run_point, SearchRun* run, std::string* error,
                 const SearchProgress& progress = {});
// The search with the lab's runs (run_from_options) of the options given.
bool run_search(const LabOptions& options, SearchRun* run, std::string* error,
                const SearchProgress& progress = {});

// Why the search has no answer: "no gait in the range moves the snake:
// best speed 0.012 body lengths per cycle", or that every point broke a
// constraint; "" when run.best is the answer.
std::string search_verdict(const Search& search, const SearchRun& run);

// The options of a search with the searched options set to `values`, as
// one run of it had them, and no search left; empty with *error.
std::optional<LabOptions> with_values(const LabOptions& options, const std::vector<double>& values,
                                      std::string* error);

}  // namespace snake::lab
