// snake-gait-lab: how fast and which way a gait moves the physics twin.
#include "gait_lab/lab_merge.h"
#include "gait_lab/lab_output.h"
#include "gait_lab/lab_plot.h"
#include "gait_lab/lab_progress.h"
#include "gait_lab/lab_replay.h"
#include "gait_lab/lab_run.h"
#include "gait_lab/lab_saved_gait.h"
#include "gait_lab/lab_search.h"

#include <QGuiApplication>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Status 2 marks a command line that cannot be run as given, so a calling script can tell it from
// the 1 of work that failed.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "snake-gait-lab: %s\nTry 'snake-gait-lab --help'.\n", message.c_str());
    return 2;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "snake-gait-lab: %s\n", message.c_str());
    return 1;
}

// The result on standard output; 1 when it could not be written (a full
// disk, a reader that went away), which is a failure like any other.
int print_result(const std::string& text) {
    // Cleared so that an error left by some earlier call is not reported as the reason; if it is
    // still 0 after a failed write, the plain "write error" is used.
    errno = 0;
    std::fputs(text.c_str(), stdout);
    // Standard output may be buffered, so a full disk can show up only at the flush; ferror also
    // catches a failure that happened earlier, inside fputs.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return failure(std::string("cannot write the result to standard output: ") +
                       (errno ? std::strerror(errno) : "write error"));
    return 0;
}

// --csv and --plot of a sweep or a merge, taken before the work is done:
// one that cannot be written is found now. 0, or the exit status.
int open_sweep_outputs(const snake::lab::LabOptions& options, snake::lab::LabOutput& csv,
                       snake::lab::LabOutput& plot) {
    std::string error;
    // An option that was not given leaves its output closed, and write_sweep later goes by is_open
    // to decide what to write.
    if (!options.csv_file.empty() && !csv.open("--csv", options.csv_file, &error)) return failure(error);
    if (!options.plot_file.empty() && !plot.open("--plot", options.plot_file, &error)) return failure(error);
    // Compared once both have been opened. This is a mistake in the command line, hence status 2
    // where a file that cannot be opened gives 1.
    if (csv.same_file_as(plot)) return usage_error("--csv and --plot name the same file: give two");
    return 0;
}

// Drawing needs fonts, and fonts a GUI application; an image needs no display.
std::unique_ptr<QGuiApplication> gui_application(std::unique_ptr<QCoreApplication>& app, int& argc,
                                                 char** argv) {
    // Qt allows one application object at a time, so the core application has to be gone before
    // the GUI one is constructed. The caller's pointer is empty from here on.
    app.reset();
    // A platform the user has set in the environment is kept; offscreen is only the default.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps a reference to argc for as long as the application lives, which is why it is handed
    // down by reference from main and not copied on the way.
    return std::make_unique<QGuiApplication>(argc, argv);
}

// Runs the search, then prints the best gait, saves it and draws the plot, in that order: a
// failure to save or draw still leaves the result on standard output, with exit status 1. Needs
// options.search to be set, which main checks.
int optimise(const snake::lab::LabOptions& options, snake::lab::LabProgress& progress,
             std::unique_ptr<QCoreApplication>& app, int& argc, char** argv) {
    using namespace snake::lab;
    const Search& search = *options.search;
    std::string error;
    // Taken before the search runs: a plot that cannot be written is found now.
    LabOutput plot;
    if (!options.plot_file.empty() && !plot.open("--plot", options.plot_file, &error)) return failure(error);
    SavedGaitOutputs saved;
    if (!saved.open(options, &error)) return failure(error);
    SearchRun run;
    const bool ran = run_search(options, &run, &error, [&](const SearchRun& so_far, int done, int all) {
        progress.update([&] {
            const int runs = static_cast<int>(so_far.points.size());
            // The running point counts by its share of cycles: 12 points done and cycle 5 of 10 in
            // the next, with a budget of 50, give (12 + 0.5) / 50 = 0.25. Between points all is 0,
            // and the test keeps that from being a division by zero.
            const double part = (runs + (all > 0 ? static_cast<double>(done) / all : 0)) / search.budget;
            char best[96] = "none yet within the limits";
            if (so_far.best >= 0)
                std::snprintf(best, sizeof best, "%.3g %s",
                              so_far.points[static_cast<std::size_t>(so_far.best)].goal,
                              goal_unit(search.goal).c_str());
            // The time is "at most" because a search can end before its budget is spent, once a
            // round finds nothing new in the box.
            return "snake-gait-lab: " + LabProgress::bar(part) + " " + std::to_string(runs) + " of " +
                   std::to_string(search.budget) + " evaluations, best " + goal_name(search.goal) + " " +
                   best + ", at most " + progress.time_left(part);
        });
    });
    progress.finish();
    if (!ran) return failure(error);
    // An empty verdict is given only when run.best is 0 or more, so the index below is valid only
    // after this check.
    if (const std::string why = search_verdict(search, run); !why.empty()) return failure(why);
    // The best run as it was measured, and the values it was measured with.
    const SearchPoint& best = run.points[static_cast<std::size_t>(run.best)];
    if (const int failed =
            print_result(result_line(best.result) + "\n" + parameters_text(search, best.values) + "\n"))
        return failed;
    // The options still hold the search and its starting values. The copy made here has the best
    // point's values set and no search left, so the gait saved is the one that was measured.
    const std::optional<LabOptions> found = with_values(options, best.values, &error);
    std::string note;
    // The order of the test matters: found is dereferenced only once it is known to hold options.
    // Either side leaves its reason in error.
    if (!found || !saved.write(*found, best.result, &error, &note)) return failure(error);
    if (!note.empty()) std::fprintf(stderr, "snake-gait-lab: %s\n", note.c_str());
    if (plot.is_open()) {
        // Held in a local so that the GUI application lives until the image has been drawn and
        // written.
        const auto gui = gui_application(app, argc, argv);
        if (!plot.write(search_plot_png(search, run), &error)) return failure(error);
    }
    return 0;
}

// Replays a recording through the twin with the robot of the options, prints the comparison line
// and draws the plot if one was asked for.
int replay(const snake::lab::LabOptions& options, snake::lab::LabProgress& progress,
           std::unique_ptr<QCoreApplication>& app, int& argc, char** argv) {
    using namespace snake;
    using namespace snake::lab;
    std::string error;
    Replay recording;
    // Read before the plot's file is opened, so a recording that cannot be read leaves that file
    // untouched.
    if (!read_recording(options.replay_file, &recording, &error)) return failure(error);
    // Taken before the replay runs: a plot that cannot be written is found now.
    LabOutput plot;
    if (!options.plot_file.empty() && !plot.open("--plot", options.plot_file, &error)) return failure(error);
    // Said on standard error, so that standard output keeps to the result line.
    if (recording.recordings > 1)
        std::fprintf(stderr, "snake-gait-lab: %s holds %d recordings: the last, from line %d, is replayed\n",
                     options.replay_file.c_str(), recording.recordings, recording.first_line);
    ReplayResult result;
    const bool ran =
        replay_recording(recording, options.robot, &result, &error, [&](double done, double all) {
            // Progress is in seconds of the recording, not in cycles as for the lab's own runs.
            progress.update([&] {
                char text[96];
                std::snprintf(text, sizeof text, "snake-gait-lab: replayed %.0f of %.0f s", done, all);
                return std::string(text);
            });
        });
    progress.finish();
    if (!ran) return failure(error);
    if (const int failed = print_result(replay_line(result) + "\n")) return failed;
    if (plot.is_open()) {
        const auto gui = gui_application(app, argc, argv);
        if (!plot.write(replay_plot_png(result), &error)) return failure(error);
    }
    return 0;
}

// The table on standard output, then the CSV and the plot: a sweep's, a
// shard's or a merge's.
int write_sweep(const std::vector<std::string>& names, const std::vector<snake::lab::SweepRow>& rows,
                const std::string& csv_text, snake::lab::LabOutput& csv, snake::lab::LabOutput& plot,
                std::unique_ptr<QCoreApplication>& app, int& argc, char** argv) {
    using namespace snake::lab;
    std::string error;
    // The table goes out first, so it is there to read even if the CSV or the plot then fails.
    if (const int failed = print_result(sweep_table(names, rows))) return failed;
    if (csv.is_open() && !csv.write(QByteArray::fromStdString(csv_text), &error)) return failure(error);
    if (plot.is_open()) {
        const auto gui = gui_application(app, argc, argv);
        if (!plot.write(sweep_plot_png(names, rows), &error)) return failure(error);
    }
    return 0;
}

// --merge: the files are read and checked before any output is opened, so
// a refusal leaves nothing behind.
int merge(const snake::lab::LabOptions& options, std::unique_ptr<QCoreApplication>& app, int& argc,
          char** argv) {
    using namespace snake::lab;
    std::string error;
    MergedSweep merged;
    if (!merge_sweep_csvs(options.merge_files, &merged, &error)) return failure(error);
    // The number of sweeps is known only from the merged files, so this cannot be checked with the
    // options. Without --plot, more than two are accepted.
    if (!options.plot_file.empty() && merged.names.size() > 2)
        return usage_error("--plot draws one or two sweeps, not " + std::to_string(merged.names.size()) +
                           ": give --csv and draw it from there");
    LabOutput csv, plot;
    // Any status other than 0 is passed straight on as the exit status; 0 means both outputs are
    // ready or were not asked for.
    if (const int refused = open_sweep_outputs(options, csv, plot)) return refused;
    return write_sweep(merged.names, merged.rows, merged.csv, csv, plot, app, argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace snake::lab;
    // A pipe's reader that goes away fails the write, which says so, instead
    // of ending the program without a word.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const std::optional<LabOptions> options = parse_lab_options(args, &error);
    if (!options) return usage_error(error);
    // Help and version are answered before any Qt application is made or any file opened.
    if (options->help) {
        std::fputs(lab_usage().c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::puts("snake-gait-lab " SNAKE_CONSOLE_VERSION);
        return 0;
    }

    // The console's senders run here on virtual time.
    int qt_argc = 1;
    // With a count of 1 Qt sees the program's name alone and cannot take any of the lab's options
    // for its own. The count lives in main because it must outlast this application and any GUI
    // one that replaces it.
    auto app = std::make_unique<QCoreApplication>(qt_argc, argv);

    // Progress goes to standard error, so a redirected standard output holds the result alone.
    LabProgress progress(::isatty(STDERR_FILENO) == 1, [](const std::string& text) {
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
    });

    // The first mode that matches is run and the rest are not looked at: replay, search, merge,
    // then a single run when there are no sweeps, else the sweep.
    if (!options->replay_file.empty()) return replay(*options, progress, app, qt_argc, argv);
    if (options->search) return optimise(*options, progress, app, qt_argc, argv);
    if (!options->merge_files.empty()) return merge(*options, app, qt_argc, argv);

    if (options->sweeps.empty()) {
        SavedGaitOutputs saved;
        // With neither --save-gait nor --export-sna, open and write both succeed without doing
        // anything and the note stays empty, so a plain run takes this same path.
        if (!saved.open(*options, &error)) return failure(error);
        LabResult result;
        const bool ran = run_from_options(*options, &result, &error, [&](int done, int all) {
            progress.update([&] {
                return "snake-gait-lab: cycle " + std::to_string(done) + " of " + std::to_string(all);
            });
        });
        progress.finish();
        if (!ran) return failure(error);
        // Printed before the gait is saved, so the measurement is not lost when saving fails.
        if (const int failed = print_result(result_line(result) + "\n")) return failed;
        std::string note;
        if (!saved.write(*options, result, &error, &note)) return failure(error);
        if (!note.empty()) std::fprintf(stderr, "snake-gait-lab: %s\n", note.c_str());
        return 0;
    }

    LabOutput csv, plot;
    // Opened before the sweep, which may be long, so that an output that cannot be written ends
    // the program at once.
    if (const int refused = open_sweep_outputs(*options, csv, plot)) return refused;

    std::vector<SweepRow> rows;
    // Fetched once for the progress line, the table, the CSV and the plot. The callback pairs
    // names[k] with values[k], so the two have to keep the same order and length.
    const std::vector<std::string> names = sweep_names(*options);
    const bool ran = run_sweep(
        *options, &rows, &error,
        [&](int nth, int count, const std::vector<double>& values, int done, int all) {
            progress.update([&] {
                std::string text = "snake-gait-lab: ";
                char part[96];
                for (std::size_t k = 0; k < names.size(); ++k) {
                    std::snprintf(part, sizeof part, "%s%s = %g", k ? ", " : "", names[k].c_str(), values[k]);
                    text += part;
                }
                // nth counts from 0. The bracket opened here is closed in the return below, after
                // the shard if there is one: the third of 12 runs in shard 1/4 reads "(3 of 12 in
                // shard 1/4), cycle 2 of 8".
                std::snprintf(part, sizeof part, " (%d of %d", nth + 1, count);
                text += part;
                if (options->shard)
                    text += " in shard " + std::to_string(options->shard->index) + "/" +
                            std::to_string(options->shard->count);
                return text + "), cycle " + std::to_string(done) + " of " + std::to_string(all);
            });
        });
    progress.finish();
    if (!ran) return failure(error);
    // The CSV text is built whether or not --csv was given; write_sweep leaves it unused when that
    // output is not open.
    return write_sweep(names, rows, sweep_csv(names, grid_identity(*options), rows), csv, plot, app, qt_argc,
                       argv);
}
