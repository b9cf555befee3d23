/*
 * Ties the link, the three tick timers and the log together through callbacks set in the
 * constructor. A command goes to the link with a tag saying who sent it and what to log; when it
 * ends, the link hands the tag back and the log lines are written from it. Lines logged inside a
 * Sender's scope are held and handed on together. Stopping and disconnecting silence the senders
 * before the line is cleared or closed.
 */
#include "console/console.h"

#include "base/message.h"
#include "base/visible_text.h"

namespace snake {

Console::Console(QString port_name, std::unique_ptr<SerialDevice> device, Clock& clock)
    : clock_(clock), link_(std::move(port_name), std::move(device), clock) {
    link_.set_written_listener([this](std::string_view, const CommandFacts& facts) { note_sent(facts); });
    link_.set_end_listener([this](const CommandTag& tag, CommandEnd) { command_ended(tag); });
    link_.set_gone_hook([this] { device_gone(); });
    link_.set_write_rule(
        [this](CommandFacts& facts, const WidthAsk& ask) { return rule_at_write(facts, ask); });
    link_.set_line_tap([this](LineDirection direction, const char* data, qint64 n) {
        recording_.record(direction, data, n, clock_.now());
    });
    // All three timers ask the same line whether it is busy and add their skipped ticks to the
    // link's one total.
    for (TickTimer* timer : {&script_timer_, &wave_timer_, &sine_timer_}) {
        timer->set_line_check([this] { return line_busy(); });
        timer->set_skip_listener([this](std::uint64_t ticks) { count_skipped(ticks); });
    }
}

// The device went away: the connection ends as if "Disconnect" had been
// pressed, and the operator is told once why.
void Console::device_gone() {
    stop_moving();  // the port is gone: nothing left to discard
    link_.close_port();
    disconnected_ = true;
    log().show_disconnected();
    if (connection_listener_) connection_listener_(ConnectionEvent::DeviceGone);  // e.g. watch for it
    // Shown last, when the port is closed, the flag set and the listener told, so anything that
    // runs while the message is open finds the connection already ended.
    show_message(link_.gone_message(), MessageOwner::None);
}

std::optional<std::chrono::milliseconds> Console::reply_wait() const {
    const std::optional<Clock::duration> round_trip = link_.last_round_trip();
    // A wait is reported only when replies are awaited, ticks are skipped for them and a round
    // trip has been measured. The cast below drops fractions: 412.9 ms becomes 412.
    if (!link_.awaits_replies() || !link_.skips_wait_for_replies() || !round_trip) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(*round_trip);
}

QString Console::line_wait_text() const {
    const auto round_trip = reply_wait();
    if (!round_trip) return {};
    return QStringLiteral("waiting for replies, round trip %1 ms").arg(round_trip->count());
}

void Console::log_in_turn(std::string_view line) {
    if (!log_->debug_ticked()) return;
    // The line travels as a note in a command tag and is logged by command_ended. Debug is checked
    // again there, so unticking it meanwhile drops the line.
    link_.note(std::string(line));
}

// A reply stands under its own frame: one cut short is logged as far as it
// came, one that never came as an empty line, never as an earlier reply.
void Console::command_ended(const CommandTag& tag) {
    if (!tag.note.empty()) return log_debug(tag.note);
    if (tag.log_frame) log_debug(link_.frame());
    if (tag.log_reply && link_.awaited_reply()) log_reply(link_.reply());
}

// A failing command stops whoever sent it before the operator is told, so a
// failure shows one box instead of one per tick.
CommandTag Console::sender_tag(bool logged) {
    // A Sender in scope takes precedence; otherwise the command belongs to the first timer found
    // sending. With neither, the tag has no sender and no stop action.
    CommandTag tag = sender_;
    tag.log_frame = tag.log_reply = logged;
    if (tag.sender) return tag;
    for (TickTimer* timer : {&script_timer_, &wave_timer_, &sine_timer_}) {
        if (!timer->sending()) continue;
        tag.sender = timer;
        tag.stop = [timer] { timer->switch_off(); };
        break;
    }
    return tag;
}

// The tag in force is saved and put back by the destructor, so Senders may nest but must end in
// reverse order.
Console::Sender::Sender(Console& console, const void* who, std::function<void()> stop)
    : console_(console), previous_(std::move(console.sender_)) {
    console_.sender_ = CommandTag{
        .log_frame = false, .log_reply = false, .sender = who, .stop = std::move(stop), .note = {}};
    ++console_.senders_in_scope_;
}

Console::Sender::~Sender() {
    console_.sender_ = std::move(previous_);
    // Only the outermost Sender hands the lines on: with two nested, the count goes from 2 to 1
    // and nothing is written, then to 0 and all held lines go out.
    if (--console_.senders_in_scope_ == 0) console_.hand_on_held_lines();
}

void Console::log_line(QString line) {
    if (senders_in_scope_ > 0)
        held_lines_.push_back(std::move(line));
    else
        log_->append_line(line);
}

void Console::hand_on_held_lines() {
    if (held_lines_.isEmpty()) return;
    // The list is emptied before the window is called, so a call back into log() from there finds
    // nothing held and can't write the lines twice.
    const QStringList lines = std::exchange(held_lines_, {});
    log_->append_lines(lines);
}

void Console::stop_moving() {
    wave_timer_.switch_off();
    script_timer_.switch_off();
    sine_timer_.switch_off();
    // A stop function must not add a stop listener: that would change the vector while this loop
    // walks it.
    for (const auto& [context, stop] : stop_listeners_)
        if (context) stop();
}

void Console::stop_everything() {
    // Discarding comes after stopping, so whatever a stop listener still queues is dropped as
    // well.
    stop_moving();
    link_.discard_output();
}

void Console::add_stop_listener(const QObject* context, std::function<void()> stop) {
    // Entries whose context has died are removed here, which keeps the list from growing as
    // windows come and go.
    std::erase_if(stop_listeners_, [](const auto& listener) { return listener.first.isNull(); });
    stop_listeners_.emplace_back(context, std::move(stop));
}

void Console::set_log_window(LogWindow* window) {
    // Held lines go to the old window before the switch. A null window selects the silent log, so
    // log_ is never null.
    hand_on_held_lines();
    log_ = window ? window : &no_log_;
}

bool Console::connect_port() {
    const bool opened = link_.open_port();
    disconnected_ = false;
    if (connection_listener_) connection_listener_(ConnectionEvent::Connected);
    // FE follows the Connected event, and only on a port that opened; the flag and the event don't
    // depend on the outcome.
    if (opened && feedback_) send_feedback_on();
    return opened;
}

bool Console::try_connect(const QString& port_name) {
    link_.set_port_name(port_name);
    // Unlike connect_port, a failure leaves the disconnected flag alone and raises no event, so a
    // caller can simply try again.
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
    log_line(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
}

void Console::log_reply(std::string_view reply) {
    log_line(visible_controls(QByteArrayView(reply.data(), static_cast<qsizetype>(reply.size()))));
}

void Console::toggle_feedback() {
    if (feedback_) {
        log_->set_feedback_caption(QStringLiteral("FE"));
        // Switching off logs the frame but not a reply; send_feedback_on does the opposite. The
        // explicit tag also keeps the command from being attributed to a timer or Sender.
        const CSnake::Tagging tagging(
            link_,
            CommandTag{.log_frame = true, .log_reply = false, .sender = nullptr, .stop = {}, .note = {}});
        link_.write_FF();
        feedback_ = false;
    } else {
        log_->set_feedback_caption(QStringLiteral("FF"));
        feedback_ = true;
        send_feedback_on();
    }
}

void Console::send_feedback_on() {
    // The tag holds only while this object lives, so it must be in place before write_FE is
    // called.
    const CSnake::Tagging tagging(
        link_, CommandTag{.log_frame = false, .log_reply = true, .sender = nullptr, .stop = {}, .note = {}});
    link_.write_FE();
}

}  // namespace snake
