// Round trips of commands with feedback on, against the simulated controller
// in its own process on a pseudo-terminal, and the CPU cost of waiting.
#include "base/message.h"
#include "link/csnake.h"
#include "sim_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {
// CPU time of this process over all its threads; the simulator runs in a process of its own and
// adds nothing to it. Only the difference between two calls is used.
double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int messages = 0;
    snake::set_message_sink([&messages](const snake::OperatorMessage& message) {
        ++messages;
        std::fprintf(stderr, "message: %s\n", qPrintable(message.text));
    });
    SimProcess sim(QStringLiteral(SNAKE_SIM_PATH));
    if (sim.device().isEmpty()) {
        std::fprintf(stderr, "snake-sim did not start\n");
        return 1;
    }
    // Declared after sim, so it is destroyed first, while the simulator's object still exists.
    snake::CSnake link(sim.device());
    if (!link.open_port() || !link.write_FE()) return 1;

    constexpr int kCommands = 500;
    std::vector<double> round_trips_ms;
    QElapsedTimer wall;
    wall.start();
    const double cpu_start = cpu_seconds();
    long line_bytes = 0;
    for (int i = 0; i < kCommands; ++i) {
        QElapsedTimer one;
        one.start();
        // Channels cycle through 0 to 9 and widths stay within 500 to 2499: i = 60 gives 500 +
        // 2220 % 2000 = 720.
        link.write_SW(i % 10, 500 + (i * 37) % 2000);
        round_trips_ms.push_back(double(one.nsecsElapsed()) / 1e6);
        line_bytes += 9 + static_cast<long>(link.reply().size()) + 1;  // frame + reply + CR
    }
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const double cpu_busy = cpu_seconds() - cpu_start;

    // Silent controller: the cost of waiting itself.
    link.write_FF();
    // Set after FF so that read_reply() waits for an answer the silent controller will not send.
    link.set_awaiting_replies(true);
    const double cpu_wait_start = cpu_seconds();
    QElapsedTimer waited;
    waited.start();
    // Replaces the counting sink: whatever the unanswered waits report is neither printed nor
    // added to the message count shown with the commands.
    snake::set_message_sink([](const snake::OperatorMessage&) {});
    for (int i = 0; i < 4; ++i) link.read_reply();
    const double wait_seconds = double(waited.nsecsElapsed()) / 1e9;
    const double cpu_wait = cpu_seconds() - cpu_wait_start;

    // 8N1 puts 10 bits on the line for each byte, and frames and replies are summed because they
    // take turns: 20 bytes need 20 * 10 / 9600 s, about 20.8 ms.
    const double line_limit_s = double(line_bytes) * 10.0 / 9600.0;
    const double mean_bytes = double(line_bytes) / kCommands;
    std::printf("commands:                    %d (SW, feedback on, %d messages)\n", kCommands, messages);
    std::printf("commands per second:         %.0f\n", kCommands / elapsed);
    std::printf("round trip median:           %.3f ms\n", percentile(round_trips_ms, 0.5));
    std::printf("round trip p99:              %.3f ms\n", percentile(round_trips_ms, 0.99));
    std::printf("CPU while exchanging:        %.1f %% of one core\n", 100.0 * cpu_busy / elapsed);
    std::printf("CPU while waiting (silent):  %.2f %% of one core over %.1f s\n",
                100.0 * cpu_wait / wait_seconds, wait_seconds);
    std::printf("line limit at 9600 8N1:      %.2f ms per command (%.1f bytes), %.2f s for all\n",
                1000.0 * line_limit_s / kCommands, mean_bytes, line_limit_s);
    // Below 1, the exchange ran faster than a 9600 baud line could have carried its bytes.
    std::printf("measured / line limit:       %.3f\n", elapsed / line_limit_s);
    return 0;
}
