#include "app/headless_run.h"

#include "base/message.h"
#include "base/visible_text.h"
#include "console/console.h"
#include "script/script_loader.h"
#include "script/script_runner.h"

#include <QCoreApplication>

#include <cstdio>

namespace snake {

namespace {

// Writes text to a terminal, one line for each of its lines, with what
// could act on the terminal (an escape sequence from a script line or a
// reply) made visible.
void print_lines(std::FILE* to, const QString& text) {
    for (const QString& line : text.split(QLatin1Char('\n')))
        std::fprintf(to, "%s\n", visible_controls(line).toUtf8().constData());
    std::fflush(to);
}

// The log as the window shows it with Debug ticked, one line at a time.
class StandardOutputLog final : public LogWindow {
public:
    bool debug_ticked() const override { return true; }
    void append_line(const QString& line) override { print_lines(stdout, line); }
    void clear_log() override {}
    void set_feedback_caption(const QString&) override {}
    void show_disconnected() override {}
    void show_connected() override {}
};

}  // namespace

int run_script_headless(const QString& script, const QString& port, int baud, bool feedback,
                        const QString& record, std::uint64_t record_limit, const RobotProfile& profile) {
    Console console(port);
    console.set_profile(profile);
    console.link().set_baud(baud);
    console.link().set_advice_context(AdviceContext::Terminal);  // no "Connect" button here
    StandardOutputLog log;
    console.set_log_window(&log);

    // Every message but the one that follows the runner's end is a failure:
    // it goes to standard error, and nothing more is sent.
    bool failed = false;
    bool done = false;
    const MessageSink previous = set_message_sink([&](const OperatorMessage& message) {
        if (!done) {
            failed = true;
            console.stop_everything();
            print_lines(stderr, message.text);
            if (!message.detail.isEmpty()) print_lines(stderr, message.detail);
        }
        if (QCoreApplication::instance()) QCoreApplication::exit(failed ? 1 : 0);
    });
    struct RestoreSink {
        const MessageSink& previous;
        ~RestoreSink() { set_message_sink(previous); }
    } restore{previous};

    if (!record.isEmpty()) {
        console.recording().set_size_limit(record_limit);
        QString error;
        if (!console.recording().start(record, console.link().device_path(), &error)) {
            print_lines(stderr, QStringLiteral("snake-console: cannot record to %1: %2").arg(record, error));
            return 1;
        }
    }
    load_script(console.script(), script, &console.script_listing());
    if (failed) return 1;
    if (!console.connect_port() || failed) return 1;
    if (feedback) console.toggle_feedback();
    if (failed) return 1;

    ScriptRunner runner(console);
    runner.on_finished = [&] {
        done = true;
        QCoreApplication::exit(failed ? 1 : 0);
    };
    runner.rewind();
    if (failed) return 1;
    runner.start_auto();
    QCoreApplication::exec();
    console.stop_everything();
    return done && !failed ? 0 : 1;
}

}  // namespace snake
