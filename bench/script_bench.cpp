// Loading a 1000-row script, and the pace of the script timer measured where
// the frames arrive.
#include "far_end.h"
#include "script/script_loader.h"
#include "script/script_program.h"
#include "script/script_runner.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

namespace {

QString write_file(const QTemporaryDir& dir, const char* name, const QByteArray& text) {
    const QString path = dir.filePath(QLatin1String(name));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(text);
    return path;
}

void measure_pace(FarEnd& far_end, const QTemporaryDir& dir, int interval_ms, int ticks) {
    const QByteArray text = "TIMER " + QByteArray::number(interval_ms) + "\n$1\nSW 0 1000\nSW 0 2000\nGO 1\n";
    snake::LoadScript(write_file(dir, "pace.sna", text));
    QTimer timer2;
    timer2.setTimerType(Qt::PreciseTimer);
    snake::ScriptRunner runner(timer2);
    QObject::connect(&timer2, &QTimer::timeout, [&runner] { runner.Timer2Timer(); });
    runner.Button7Click();
    runner.AUTO_butClick();
    far_end.take();
    FarEnd::run_for(300 + interval_ms * ticks);
    timer2.stop();
    const std::string label = "script timer at " + std::to_string(interval_ms) + " ms";
    print_tick_figures(label.c_str(), far_end.take(), "SW", interval_ms);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    snake::set_message_sink([](const QString& text) { std::fprintf(stderr, "message: %s\n", qPrintable(text)); });
    QTemporaryDir dir;

    QByteArray rows;
    for (int i = 0; i < 1000; ++i) rows += "SW " + QByteArray::number(i % 10) + " " + QByteArray::number(500 + i) + " ; row\r\n";
    const QString big = write_file(dir, "big.sna", rows);
    constexpr int kLoads = 50;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kLoads; ++i) snake::LoadScript(big);
    std::printf("load 1000-row script: %.3f ms per load (%d loads, %d rows)\n",
                double(clock.nsecsElapsed()) / 1e6 / kLoads, kLoads, snake::script_program.instruction_count);

    FarEnd far_end;
    measure_pace(far_end, dir, 20, 250);
    measure_pace(far_end, dir, 300, 40);
    return 0;
}
