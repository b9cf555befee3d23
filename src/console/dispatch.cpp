/*
 * Copies the link's frame or reply into one shared buffer and appends it to the log window. The
 * feedback toggle logs the frame when switching off, but the reply when switching on.
 */
#include "console/dispatch.h"

namespace snake {

CSnake* link = nullptr;
bool feedback = false;
bool disconnected = true;
char log_text[128] = {};
LogWindow* log_window = nullptr;

void log_frame() {
    if (!log_window || !log_window->debug_ticked()) return;
    link->copy_frame(log_text);
    log_window->append_line(QString::fromLatin1(log_text));
}

void log_reply() {
    // Copied even without a log window, so log_text changes either way.
    link->copy_reply(log_text);
    if (log_window) log_window->append_line(QString::fromLatin1(log_text));
}

void FEButClick() {
    if (feedback) {
        if (log_window) log_window->set_feedback_caption(QStringLiteral("FE"));
        link->write_FF();
        log_frame();
        feedback = false;
    } else {
        if (log_window) log_window->set_feedback_caption(QStringLiteral("FF"));
        feedback = true;
        link->write_FE();
        log_reply();
    }
}

}  // namespace snake
