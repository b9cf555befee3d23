#include "console/console.h"

#include "base/message.h"
#include "base/visible_text.h"

namespace snake {

Console::Console(QString port_name, std::unique_ptr<SerialDevice> device, Clock& clock)
    : clock_(clock), link_(std::move(port_name), std::move(device), clock) {
    link_.set_failure_hook([this] { stop_sending_timers(); });
    link_.set_gone_hook([this] { device_gone(); });
    link_.set_line_tap([this](LineDirection direction, const char* data, qint64 n) {
        recording_.record(direction, data, n, clock_.now());
    });
    for (TickTimer* timer : {&script_timer_, &wave_timer_, &sine_timer_})
        timer->set_line_check([this] { return line_busy(); });
}

// The device went away: the connection ends as if "Disconnect" had been
// pressed, and the operator is told once why.
void Console::device_gone() {
    stop_moving();  // the port is gone: nothing left to discard
    link_.close_port();
    disconnected_ = true;
    log_->show_disconnected();
    if (connection_listener_) connection_listener_(ConnectionEvent::DeviceGone);  // e.g. watch for it
    show_message(link_.gone_message(), MessageOwner::None);
}

// A failing link stops whichever timer was sending before the operator is
// told, so a failure shows one box instead of one per tick.
void Console::stop_sending_timers() {
    for (TickTimer* timer : {&script_timer_, &wave_timer_, &sine_timer_})
        if (timer->sending()) timer->switch_off();
}

void Console::stop_moving() {
    wave_timer_.switch_off();
    script_timer_.switch_off();
    sine_timer_.switch_off();
    for (const auto& [context, stop] : stop_listeners_)
        if (context) stop();
}

void Console::stop_everything() {
    stop_moving();
    link_.discard_output();
}

void Console::add_stop_listener(const QObject* context, std::function<void()> stop) {
    std::erase_if(stop_listeners_, [](const auto& listener) { return listener.first.isNull(); });
    stop_listeners_.emplace_back(context, std::move(stop));
}

void Console::set_log_window(LogWindow* window) { log_ = window ? window : &no_log_; }

bool Console::connect_port() {
    const bool opened = link_.open_port();
    disconnected_ = false;
    if (connection_listener_) connection_listener_(ConnectionEvent::Connected);
    if (opened && feedback_) send_feedback_on();
    return opened;
}

bool Console::try_connect(const QString& port_name) {
    link_.set_port_name(port_name);
    if (!link_.open_port(CSnake::Failure::Quiet)) {
        link_.close_port();  // a port left open with refused line settings
        return false;
    }
    disconnected_ = false;
    if (connection_listener_) connection_listener_(ConnectionEvent::Connected);
    if (feedback_) send_feedback_on();
    return true;
}

void Console::disconnect_port() {
    stop_everything();
    link_.close_port();
    disconnected_ = true;
    if (connection_listener_) connection_listener_(ConnectionEvent::Disconnected);
}

void Console::log_debug(std::string_view line) {
    if (!log_->debug_ticked()) return;
    log_->append_line(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
}

void Console::log_reply(std::string_view reply) {
    log_->append_line(visible_controls(QByteArrayView(reply.data(), static_cast<qsizetype>(reply.size()))));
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
        send_feedback_on();
    }
}

void Console::send_feedback_on() {
    link_.write_FE();
    if (link_.awaited_reply()) log_reply(link_.reply());
}

}  // namespace snake
