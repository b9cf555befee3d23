// snake-sim: the simulated servo controller as a program. Prints the device
// path first, so scripts and the console can pick it up, then serves until
// SIGINT or SIGTERM.

#include "sim/printable.h"
#include "sim/pty_controller.h"
#include "sim/stop_signals.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: snake-sim [--baud N] [--verbose]\n"
    "       snake-sim --view [--robot PROFILE]\n"
    "Simulated servo controller on a pseudo-terminal. Prints the device path on\n"
    "the first line, then serves it until SIGINT or SIGTERM.\n"
    "\n"
    "  --baud N   take and send bytes no faster than an N baud 8N1 line does\n"
    "             (N / 10 bytes a second each way; default 9600, 0 for no limit)\n"
    "  --verbose  print every received frame (rx) and reply (tx)\n"
    "  --view     show the robot live in a window, until it is closed\n"
    "  --robot PROFILE\n"
    "             with --view: the robot profile the window's physics twin\n"
    "             reads the widths through (links, servo speed, which channel\n"
    "             drives which joint, direction, trim)\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n";

int usage_error(const std::string& message) {
    // One line and the way to the help: the help itself would push the
    // problem off the screen.
    std::fprintf(stderr, "snake-sim: %s\nTry 'snake-sim --help'.\n", message.c_str());
    return 2;
}

// Decimal digits only (no sign, blank or "0x"), within int.
std::optional<int> parse_baud(std::string_view text) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    int baud = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), baud);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return baud;
}

void print_bytes_line(std::mutex& stdout_mutex, std::string_view tag, std::string_view bytes) {
    std::string line(tag);
    line += " \"";
    line += snake::sim::printable_bytes(bytes);
    line += "\"\n";
    std::lock_guard lock(stdout_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// The window needs Qt, which this program does without: a program of its
// own serves the controller and shows it. It is looked for next to this
// program first (a build folder, an installed bin/), then on PATH. It reads
// the robot profile itself, as the console does.
int run_view(const std::optional<std::string>& robot) {
    constexpr const char* kViewProgram = "snake-robot-view";
    std::string name = kViewProgram, robot_option = "--robot", robot_file = robot.value_or("");
    std::vector<char*> view_argv = {name.data()};
    if (robot) {
        view_argv.push_back(robot_option.data());
        view_argv.push_back(robot_file.data());
    }
    view_argv.push_back(nullptr);
    std::string beside;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        const std::string_view path(self, static_cast<std::size_t>(n));
        const std::size_t slash = path.rfind('/');
        if (slash != std::string_view::npos) beside = std::string(path.substr(0, slash + 1)) + kViewProgram;
    }
    if (!beside.empty() && access(beside.c_str(), X_OK) == 0) {
        execv(beside.c_str(), view_argv.data());
        std::fprintf(stderr, "snake-sim: cannot start %s: %s\n", beside.c_str(), std::strerror(errno));
        return 1;
    }
    execvp(kViewProgram, view_argv.data());
    std::fprintf(stderr, "snake-sim: cannot start %s: %s\n", kViewProgram, std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool verbose = false;
    bool view = false;
    std::optional<int> baud;
    std::optional<std::string> robot;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts("snake-sim " SNAKE_CONSOLE_VERSION);
            return 0;
        }
        if (arg == "--verbose") {
            verbose = true;
            continue;
        }
        if (arg == "--view") {
            view = true;
            continue;
        }
        if (arg == "--robot" || arg.starts_with("--robot=")) {
            if (arg == "--robot") {
                if (i + 1 == argc) return usage_error("--robot needs a profile file");
                robot = argv[++i];
            } else {
                robot = std::string(arg.substr(arg.find('=') + 1));
            }
            if (robot->empty()) return usage_error("--robot needs a profile file");
            continue;
        }
        if (arg == "--baud" || arg.starts_with("--baud=")) {
            std::string_view value;
            if (arg == "--baud") {
                if (i + 1 == argc) return usage_error("--baud needs a number of baud");
                value = argv[++i];
            } else {
                value = arg.substr(arg.find('=') + 1);
            }
            baud = parse_baud(value);
            if (!baud)
                return usage_error("--baud needs a whole number of baud (0 for no limit), not '" +
                                   std::string(value) + "'");
            continue;
        }
        return usage_error(std::string(arg.starts_with('-') ? "unknown option" : "unexpected argument") +
                           " '" + std::string(arg) + "'");
    }
    if (view && verbose) return usage_error("--view and --verbose exclude each other");
    // The window's own program serves the line at the real board's rate.
    if (view && baud) return usage_error("--view and --baud exclude each other");
    // Without the window there is no twin to read widths through a profile.
    if (robot && !view) return usage_error("--robot needs --view");
    if (view) return run_view(robot);

    const sigset_t stop_signals = snake::sim::block_stop_signals();

    // Serialises stdout between this thread (device path) and the serving
    // thread (verbose lines), so the device path is always the first line.
    std::mutex stdout_mutex;
    snake::sim::PtyController controller;
    if (baud) controller.set_baud(*baud);
    if (verbose) {
        controller.set_frame_listener(
            [&stdout_mutex](std::string_view frame, auto) { print_bytes_line(stdout_mutex, "rx", frame); });
        controller.set_reply_listener(
            [&stdout_mutex](std::string_view reply, auto) { print_bytes_line(stdout_mutex, "tx", reply); });
    }

    {
        std::lock_guard lock(stdout_mutex);
        std::string error;
        if (!controller.start(&error)) {
            std::fprintf(stderr, "snake-sim: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s\n", controller.device_path().c_str());
        std::fflush(stdout);
    }

    int signal_number = 0;
    while (sigwait(&stop_signals, &signal_number) != 0) {}
    controller.stop();
    return 0;
}
