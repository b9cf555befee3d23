/*
 * Hosts a console without windows, sending its log to standard output and catching operator
 * messages through the message sink. Callers use open(), then exec(), which blocks until finish()
 * or a failure message. Both outcomes are kept as flags, from which the exit code follows.
 */
#include "app/headless_session.h"

#include "base/message.h"
#include "base/visible_text.h"

#include <QCoreApplication>

namespace snake {

void print_lines(std::FILE* to, const QString& text) {
    for (const QString& line : text.split(QLatin1Char('\n')))
        std::fprintf(to, "%s\n", visible_controls(line).toUtf8().constData());
    std::fflush(to);
}

// Keeps a reference to line, which must outlive the session.
HeadlessSession::HeadlessSession(const HeadlessLine& line)
    : station_(line.port), console_(station_.console()), line_(line) {
    console_.set_profile(line.profile);
    console_.link().set_baud(line.baud);
    console_.link().set_advice_context(AdviceContext::Terminal);  // no "Connect" button here
    log_.quiet = line.quiet;
    console_.set_log_window(&log_);
    previous_sink_ = set_message_sink([this](const OperatorMessage& message) {
        // After finish() a message is neither printed nor counted.
        if (!finished_) {
            failed_ = true;
            console_.stop_everything();
            print_lines(stderr, message.text);
            if (!message.detail.isEmpty()) print_lines(stderr, message.detail);
        }
        if (QCoreApplication::instance()) QCoreApplication::exit(exit_code());
    });
}

// The sink captures this, so the previous one must be back before the members go.
HeadlessSession::~HeadlessSession() {
    console_.stop_everything();
    set_message_sink(previous_sink_);
}

bool HeadlessSession::open() {
    if (!line_.record.isEmpty()) {
        console_.recording().set_size_limit(line_.record_limit);
        QString error;
        if (!console_.recording().start(line_.record, console_.link().device_path(), &error)) {
            print_lines(stderr,
                        QStringLiteral("snake-console: cannot record to %1: %2").arg(line_.record, error));
            failed_ = true;
            return false;
        }
    }
    // A message during connecting sets failed_ through the sink, so the return value alone is not
    // enough.
    if (!console_.connect_port() || failed_) return false;
    if (line_.feedback) console_.toggle_feedback();
    return !failed_;
}

void HeadlessSession::exec() {
    QElapsedTimer clock;
    clock.start();
    // An exit() called before the loop starts has no effect, so entering it after an early failure
    // would block.
    if (!failed_ && !finished_) QCoreApplication::exec();
    seconds_ = double(clock.nsecsElapsed()) / 1e9;
    console_.stop_everything();
}

void HeadlessSession::finish() {
    // Set first, because exit_code() reads it.
    finished_ = true;
    if (QCoreApplication::instance()) QCoreApplication::exit(exit_code());
}

}  // namespace snake
