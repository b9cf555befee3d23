// snake-sim: the simulated servo controller as a program. Prints the device
// path first, so scripts and the console can pick it up, then serves until
// SIGINT or SIGTERM.

#include "sim/printable.h"
#include "sim/pty_controller.h"
#include "sim/stop_signals.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "Usage: snake-sim [--verbose | --view]\n"
    "Simulated servo controller on a pseudo-terminal. Prints the device path on\n"
    "the first line, then serves it until SIGINT or SIGTERM.\n"
    "\n"
    "  --verbose  print every received frame (rx) and reply (tx)\n"
    "  --view     show the robot live in a window, until it is closed\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n";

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
// program first (a build folder, an installed bin/), then on PATH.
int run_view() {
    constexpr const char* kViewProgram = "snake-robot-view";
    char name[] = "snake-robot-view";
    char* view_argv[] = {name, nullptr};
    std::string beside;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        const std::string_view path(self, static_cast<std::size_t>(n));
        const std::size_t slash = path.rfind('/');
        if (slash != std::string_view::npos) beside = std::string(path.substr(0, slash + 1)) + kViewProgram;
    }
    if (!beside.empty() && access(beside.c_str(), X_OK) == 0) {
        execv(beside.c_str(), view_argv);
        std::fprintf(stderr, "snake-sim: cannot start %s: %s\n", beside.c_str(), std::strerror(errno));
        return 1;
    }
    execvp(kViewProgram, view_argv);
    std::fprintf(stderr, "snake-sim: cannot start %s: %s\n", kViewProgram, std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool verbose = false;
    bool view = false;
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
        std::fprintf(stderr, "snake-sim: %s '%s'\n",
                     arg.starts_with('-') ? "unknown option" : "unexpected argument", argv[i]);
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (view && verbose) {
        std::fputs("snake-sim: --view and --verbose exclude each other\n", stderr);
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (view) return run_view();

    const sigset_t stop_signals = snake::sim::block_stop_signals();

    // Serialises stdout between this thread (device path) and the serving
    // thread (verbose lines), so the device path is always the first line.
    std::mutex stdout_mutex;
    snake::sim::PtyController controller;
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
