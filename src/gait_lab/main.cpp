// snake-gait-lab: how fast and which way a gait moves the physics twin.
#include "gait_lab/lab_plot.h"
#include "gait_lab/lab_run.h"

#include <QGuiApplication>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

int usage_error(const std::string& message) {
    std::fprintf(stderr, "snake-gait-lab: %s\n%s", message.c_str(), snake::lab::kLabUsage);
    return 2;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "snake-gait-lab: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace snake::lab;
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const std::optional<LabOptions> options = parse_lab_options(args, &error);
    if (!options) return usage_error(error);
    if (options->help) {
        std::fputs(kLabUsage, stdout);
        return 0;
    }
    if (options->version) {
        std::puts("snake-gait-lab " SNAKE_CONSOLE_VERSION);
        return 0;
    }

    if (!options->sweep) {
        LabResult result;
        if (!run_from_options(*options, &result, &error)) return failure(error);
        std::printf("%s\n", result_line(result).c_str());
        return 0;
    }

    std::vector<SweepRow> rows;
    if (!run_sweep(*options, &rows, &error)) return failure(error);
    const std::string& name = options->sweep->name;
    std::fputs(sweep_table(name, rows).c_str(), stdout);
    if (!options->csv_file.empty()) {
        std::ofstream csv(options->csv_file, std::ios::binary);
        csv << sweep_csv(name, rows);
        if (!csv.flush()) return failure("cannot write " + options->csv_file);
    }
    if (!options->plot_file.empty()) {
        // Fonts need a GUI application; drawing onto an image needs no display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        int qt_argc = 1;
        QGuiApplication app(qt_argc, argv);
        if (!save_sweep_plot(name, rows, options->plot_file, &error)) return failure(error);
    }
    return 0;
}
