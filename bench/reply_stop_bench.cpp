// Esc while a reply is awaited: the Dr gait against a controller that
// answers every frame 400 ms late. For each trial Esc comes at a different
// moment of the gait; the figures are how late Esc ran after it fell due,
// how many frames reached the controller after it, and the CPU the console
// used while it waited for replies.
#include "base/message.h"
#include "console/console.h"
#include "gait/wave_gait.h"
#include "support/answering_controller.h"
#include "support/event_loop.h"
#include "support/pty.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    snake::set_message_sink([](const snake::OperatorMessage& m) {
        std::fprintf(stderr, "message: %s\n", m.text.toUtf8().constData());
    });
    constexpr int kTrials = 12;
    std::vector<double> late_ms;
    int frames_after = 0;
    double cpu_s = 0, wall_s = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        snake::testing::PtyPeer peer;
        snake::testing::AnsweringController controller(peer);
        controller.delay_ms = [](int) { return 400; };
        snake::Console console(peer.path());
        console.connect_port();
        console.toggle_feedback();
        snake::testing::run_until([&] { return console.link().idle(); });
        snake::WaveGait gait(console);
        const clock_t cpu_before = std::clock();
        QElapsedTimer wall;
        wall.start();
        gait.start(snake::WaveMode::Dr);
        const int esc_at = 700 + 97 * trial;  // spread over the reply waits
        qsizetype frames_at_esc = 0;
        QTimer::singleShot(esc_at, Qt::PreciseTimer, [&] {
            late_ms.push_back(double(wall.elapsed() - esc_at));
            console.stop_everything();
            frames_at_esc = controller.frames.size();
        });
        snake::testing::run_until([] { return false; }, esc_at + 1200);
        cpu_s += double(std::clock() - cpu_before) / CLOCKS_PER_SEC;
        wall_s += double(wall.elapsed()) / 1000.0;
        // The frame on its way when Esc came may still arrive; nothing after it.
        frames_after += int(std::max<qsizetype>(0, controller.frames.size() - frames_at_esc - 1));
    }
    std::sort(late_ms.begin(), late_ms.end());
    std::printf("Esc while a reply is awaited (400 ms replies), %d trials\n", kTrials);
    std::printf("  Esc ran after it fell due: median %.0f ms, worst %.0f ms\n", late_ms[late_ms.size() / 2],
                late_ms.back());
    std::printf("  frames that reached the controller after Esc (beyond the one on its way): %d\n",
                frames_after);
    std::printf("  CPU while the gait waited for replies: %.1f %% of one core\n", 100.0 * cpu_s / wall_s);
    return 0;
}
