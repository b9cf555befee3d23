#include "console/console.h"

namespace snake {

Console::Console(QString port_name, std::unique_ptr<SerialDevice> device)
    : link_(std::move(port_name), std::move(device)) {
    link_.set_failure_hook([this] { stop_sending_timers(); });
}

// A failing link stops whichever timer was sending before the operator is
// told, so a failure shows one box instead of one per tick.
void Console::stop_sending_timers() {
    for (TickTimer* timer : {&script_timer_, &wave_timer_, &sine_timer_})
        if (timer->sending()) timer->switch_off();
}

void Console::stop_everything() {
    wave_timer_.switch_off();
    script_timer_.switch_off();
    sine_timer_.switch_off();
    link_.discard_output();
}

void Console::set_log_window(LogWindow* window) { log_ = window ? window : &no_log_; }

bool Console::connect_port() {
    const bool opened = link_.open_port();
    disconnected_ = false;
    return opened;
}

void Console::disconnect_port() {
    stop_everything();
    link_.close_port();
    disconnected_ = true;
}

void Console::log_debug(std::string_view line) {
    if (!log_->debug_ticked()) return;
    log_->append_line(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
}

void Console::log_reply(std::string_view reply) {
    log_->append_line(QString::fromLatin1(reply.data(), static_cast<qsizetype>(reply.size())));
}

void Console::toggle_feedback() {
    if (feedback_) {
        log_->set_feedback_caption(QStringLiteral("FE"));
        link_.write_FF();
        log_debug(link_.frame());
        feedback_ = false;
    } else {
        log_->set_feedback_caption(QStringLiteral("FF"));
        feedback_ = true;
        link_.write_FE();
        log_reply(link_.reply());
    }
}

}  // namespace snake
