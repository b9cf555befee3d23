// Loading a 1000-row script, and the pace of the script timer measured where
// the frames arrive.
#include "far_end.h"
#include "script/script_loader.h"
#include "script/script_runner.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

QString write_file(const QTemporaryDir& dir, const char* name, const QByteArray& text) {
    const QString path = dir.filePath(QLatin1String(name));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(text);
    return path;
}

// GO 1 jumps back to $1, so the two SW rows repeat until the timer is switched off. The marker is
// plain SW, not SW00, because each SW row is counted as a tick of its own.
void measure_pace(FarEnd& far_end, const QTemporaryDir& dir, int interval_ms, int ticks) {
    const QByteArray text = "TIMER " + QByteArray::number(interval_ms) + "\n$1\nSW 0 1000\nSW 0 2000\nGO 1\n";
    snake::Console& console = far_end.console();
    snake::load_script(console.script(), write_file(dir, "pace.sna", text));
    snake::ScriptRunner& runner = far_end.station().script_runner();
    runner.rewind();
    runner.start_auto();
    // Drops what arrived during the start, so only frames of the running script are measured.
    far_end.take();
    snake::testing::run_for(300 + interval_ms * ticks);
    console.script_timer().switch_off();
    const std::string label = "script timer at " + std::to_string(interval_ms) + " ms";
    print_tick_figures(label.c_str(), far_end.take(), "SW", interval_ms);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    snake::set_message_sink([](const snake::OperatorMessage& message) {
        std::fprintf(stderr, "message: %s\n", qPrintable(message.text));
    });
    QTemporaryDir dir;

    QByteArray rows;
    for (int i = 0; i < 1000; ++i)
        rows += "SW " + QByteArray::number(i % 10) + " " + QByteArray::number(500 + i) + " ; row\r\n";
    const QString big = write_file(dir, "big.sna", rows);
    constexpr int kLoads = 50;
    // Started once the file is written, so the time covers the loads alone, reading the file
    // included.
    QElapsedTimer clock;
    clock.start();
    snake::ScriptProgram program{};
    for (int i = 0; i < kLoads; ++i) snake::load_script(program, big);
    std::printf("load 1000-row script: %.3f ms per load (%d loads, %d rows)\n",
                double(clock.nsecsElapsed()) / 1e6 / kLoads, kLoads, program.instruction_count);

    // Created after the load timing, so the simulated controller and station take no part in it.
    FarEnd far_end;
    // 250 ticks of 20 ms take 5 s; one 9-byte frame a tick makes 450 B/s, under the line's 960. At
    // 300 ms, 40 ticks take 12 s at 30 B/s.
    measure_pace(far_end, dir, 20, 250);
    measure_pace(far_end, dir, 300, 40);
    return 0;
}
