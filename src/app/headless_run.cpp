#include "app/headless_run.h"

#include "base/message.h"
#include "console/console.h"
#include "script/script_loader.h"
#include "script/script_runner.h"

#include <QCoreApplication>

#include <cstdio>

namespace snake {

namespace {

// The log as the window shows it with Debug ticked, one line at a time.
class StandardOutputLog final : public LogWindow {
public:
    bool debug_ticked() const override { return true; }
    void append_line(const QString& line) override {
        std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    }
    void clear_log() override {}
    void set_feedback_caption(const QString&) override {}
    void show_disconnected() override {}
    void show_connected() override {}
};

const QString kScriptDone = QStringLiteral(" Skript abgearbeitet");

}  // namespace

int run_script_headless(const QString& script, const QString& port, int baud, bool feedback,
                        const QString& record) {
    Console console(port);
    console.link().set_baud(baud);
    console.link().set_advice_context(AdviceContext::Terminal);  // no "Connect" button here
    StandardOutputLog log;
    console.set_log_window(&log);

    // Every message but the script's normal end is a failure: it goes to
    // standard error, and nothing more is sent.
    bool failed = false;
    bool done = false;
    const MessageSink previous = set_message_sink([&](const OperatorMessage& message) {
        if (message.text == kScriptDone) {
            done = true;
        } else {
            failed = true;
            console.stop_everything();
            std::fprintf(stderr, "%s\n", message.text.toUtf8().constData());
            if (!message.detail.isEmpty()) std::fprintf(stderr, "%s\n", message.detail.toUtf8().constData());
        }
        if (QCoreApplication::instance()) QCoreApplication::exit(failed ? 1 : 0);
    });
    struct RestoreSink {
        const MessageSink& previous;
        ~RestoreSink() { set_message_sink(previous); }
    } restore{previous};

    if (!record.isEmpty()) {
        QString error;
        if (!console.recording().start(record, console.link().device_path(), &error)) {
            std::fprintf(stderr, "snake-console: cannot record to %s: %s\n", qPrintable(record),
                         qPrintable(error));
            return 1;
        }
    }
    load_script(console.script(), script);
    if (failed) return 1;
    if (!console.connect_port() || failed) return 1;
    if (feedback) console.toggle_feedback();
    if (failed) return 1;

    ScriptRunner runner(console);
    runner.rewind();
    if (failed) return 1;
    runner.start_auto();
    QCoreApplication::exec();
    console.stop_everything();
    return done && !failed ? 0 : 1;
}

}  // namespace snake
