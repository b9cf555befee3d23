// Soak: the nine-module sine gait at Timer 20 with feedback on against the
// simulated controller at 9600 baud, for ten minutes (or the seconds given as
// the first argument). Prints memory at the start and the end, how many
// replies matched their frames, and the failures the operator would have seen.
#include "base/message.h"
#include "console/console.h"
#include "gait/sine_gait.h"
#include "sim/pty_controller.h"
#include "support/event_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

// Debug ticked and feedback on: every frame is followed by its reply.
class MatchingLog final : public snake::LogWindow {
public:
    bool debug_ticked() const override { return true; }
    void append_line(const QString& line) override {
        if (frame_.isEmpty()) {
            frame_ = line;
            return;
        }
        if (line == frame_ + QStringLiteral(" OK")) {
            ++matched;
        } else if (++mismatched <= 5) {
            std::fprintf(stderr, "mismatch: frame \"%s\", reply \"%s\"\n", qPrintable(frame_),
                         qPrintable(line));
        }
        frame_.clear();
    }
    void clear_log() override { frame_.clear(); }
    void set_feedback_caption(const QString&) override {}
    void show_disconnected() override {}
    void show_connected() override {}

    long long matched = 0;
    long long mismatched = 0;

private:
    QString frame_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    int failures = 0;
    snake::set_message_sink([&failures](const snake::OperatorMessage& message) {
        ++failures;
        std::fprintf(stderr, "message: %s\n", qPrintable(message.text));
    });

    snake::sim::PtyController controller;  // 9600 baud, as a real controller
    std::string error;
    if (!controller.start(&error)) {
        std::fprintf(stderr, "simulated controller: %s\n", error.c_str());
        return 1;
    }
    snake::Console console(QString::fromStdString(controller.device_path()));
    MatchingLog log;
    console.set_log_window(&log);
    if (const QByteArray record = qgetenv("SOAK_RECORD"); !record.isEmpty()) {
        QString why;
        console.recording().start(QString::fromLocal8Bit(record), console.link().device_path(), &why);
    }
    console.connect_port();
    console.toggle_feedback();
    log.matched = log.mismatched = 0;  // FE's own reply is logged without a frame
    snake::SineGait gait(console);
    gait.start(snake::designed_sine_inputs(9, QStringLiteral("20")));

    const long start_kb = snake::testing::resident_kb();
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        if (clock.elapsed() >= seconds * 1000LL) loop.quit();
    });
    report.start(1000);
    loop.exec();
    gait.stop();
    const long end_kb = snake::testing::resident_kb();

    std::printf(
        "soak: sine gait, 9 modules, Timer 20 ms, feedback on, simulated controller at 9600 baud, %d s\n",
        seconds);
    std::printf("memory at start   %ld kB\n", start_kb);
    std::printf("memory at end     %ld kB (%+ld kB)\n", end_kb, end_kb - start_kb);
    std::printf("replies matched   %lld (mismatched %lld)\n", log.matched, log.mismatched);
    std::printf("ticks sent        %d, skipped %llu\n", gait.sine_tick(),
                static_cast<unsigned long long>(gait.skipped_ticks()));
    std::printf("failures          %d\n", failures);
    return failures == 0 && log.mismatched == 0 ? 0 : 1;
}
