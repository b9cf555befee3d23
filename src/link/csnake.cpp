#include "link/csnake.h"

#include "base/message.h"
#include "base/servo_facts.h"
#include "link/qt_serial_device.h"
#include "link/wire_clock.h"

#include <QAbstractEventDispatcher>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace snake {

QString default_port_name() {
#ifdef Q_OS_WIN
    return QStringLiteral("COM1");
#else
    return QStringLiteral("ttyS0");
#endif
}

namespace {
constexpr char kCR = 13;
constexpr int kMaxReplyChars = CSnake::kReplySize - 1;

int clamp_width(int width) { return servo::clamp_width(width); }
int clamp_byte(int value) { return std::clamp(value, 0, 255); }
}  // namespace

CSnake::CSnake(QString port_name, std::unique_ptr<SerialDevice> device, snake::Clock& clock)
    : clock_(clock),
      port_(device ? std::move(device) : std::make_unique<QtSerialDevice>()),
      port_name_(std::move(port_name)) {
    port_->set_gone_handler([this] { device_gone(); });
    port_->set_input_handler([this] { take_input(); });
    reply_alarm_ = clock_.alarm([this] { check_reply_time(); });
}

QString CSnake::device_path() const { return port_path(port_name_); }

QString CSnake::gone_message() const {
    const QString text = QStringLiteral("The device %1 went away; the port is closed.").arg(device_path());
    if (advice_context_ == AdviceContext::Terminal) return text;
    return text + QStringLiteral(" Press \"Connect\" when it is back.");
}

QString CSnake::not_open_message() const {
    const QString text = QStringLiteral("%1 is not open.").arg(device_path());
    if (advice_context_ == AdviceContext::Terminal) return text;
    return text + QStringLiteral(" Press \"Connect\" to open it.");
}

void CSnake::device_gone() {
    if (gone_ || !port_->is_open()) return;
    gone_ = true;
    if (gone_hook_) {
        gone_hook_();
        return;
    }
    close_port();
    show_message(gone_message(), MessageOwner::None);
}

// The one place where a failed read or write is told: a device that went
// away ends the connection (once), anything else is the system's text.
bool CSnake::io_failed(const IoResult& result) {
    if (result.gone) {
        device_gone();
    } else {
        report_system_error();
    }
    return false;
}

void CSnake::report_failure(const QString& text, const QString& detail) {
    show_message(text, MessageOwner::None, detail);
}

// A command's sender stops, and its commands still queued go, before the
// operator is told: one box, and nothing more of it is sent.
void CSnake::fail_sender(const Command& command) {
    if (command.tag.sender) {
        const void* sender = command.tag.sender;
        std::erase_if(queue_, [sender](const Command& c) { return c.tag.sender == sender; });
    }
    if (command.tag.stop) command.tag.stop();
}

QString CSnake::system_error_text() {
    QString text = port_->error_text();
    if (text.isEmpty()) text = QStringLiteral("Unknown error");
    const QByteArray bytes = text.toLocal8Bit().left(kMessageSize - 1);
    std::memcpy(message_, bytes.constData(), static_cast<size_t>(bytes.size()));
    message_[bytes.size()] = 0;
    return text;
}

void CSnake::report_system_error(const QString& detail) { report_failure(system_error_text(), detail); }

void CSnake::note_written(qint64 bytes) {
    if (bytes <= 0) return;
    bytes_written_ += static_cast<std::uint64_t>(bytes);
    if (baud_ <= 0) return;
    const auto on_wire = wire::time_for<Clock::duration>(double(bytes), baud_);
    line_free_at_ = std::max(line_free_at_, clock_.now()) + on_wire;
}

bool CSnake::busy() const {
    const Clock::duration last_byte = wire::byte_time<Clock::duration>(baud_);
    return !idle() || (pacing_ && line_free_at_ - clock_.now() > last_byte);
}

CSnake::Clock::time_point CSnake::next_free_slot() const {
    const Clock::time_point now = clock_.now();
    if (!idle()) return std::max(now + kAwaitLook, line_free_at_);
    const Clock::duration last_byte = wire::byte_time<Clock::duration>(baud_);
    return pacing_ ? std::max(now, line_free_at_ - last_byte) : now;
}

void CSnake::count_skipped(std::uint64_t ticks) {
    if (ticks == 0) return;
    skipped_ticks_ += ticks;
    if (current_) last_reply_skip_ = clock_.now();
}

bool CSnake::skips_wait_for_replies() const {
    return last_reply_skip_ && clock_.now() - *last_reply_skip_ < kRecentSkip;
}

void CSnake::drop_queued(const void* sender) {
    if (!sender) return;
    std::erase_if(queue_, [sender](const Command& c) { return c.tag.sender == sender; });
}

void CSnake::discard_output() {
    queue_.clear();
    // A command awaiting its reply is one frame, already on its way: its
    // reply is still taken, so its bytes are not torn off the line.
    if (current_) return;
    port_->discard_output();
    line_free_at_ = clock_.now();
}

bool CSnake::open_port(Failure failure_told) {
    gone_ = false;
    queue_.clear();
    forget_awaited();
    if (current_) end_current(false);
    if (!port_->open(port_name_)) {
        if (failure_told == Failure::Quiet) {
            system_error_text();
            return false;
        }
        // The device and the remedy, with the system's text in the details.
        const OpenFailure failure = port_->open_failure();
        const QString system_text = system_error_text();
        const OpenAdvice advice = open_failure_advice(
            failure, device_path(), system_text,
            failure == OpenFailure::NotFound ? list_ports_() : std::vector<PortInfo>{},
            failure == OpenFailure::PermissionDenied ? device_access(device_path()) : DeviceAccess{},
            advice_context_);
        report_failure(advice.text, advice.detail);
        return false;
    }
    if (!port_->set_line_settings(baud_)) {
        if (failure_told == Failure::Quiet) {
            system_error_text();
            return false;
        }
        report_system_error();
        return false;  // the port stays open, as the system left it
    }
    return true;
}

bool CSnake::close_port() {
    line_free_at_ = clock_.now();
    queue_.clear();
    forget_awaited();
    const bool closed = port_->close();
    if (current_) end_current(false);  // ends without its reply
    return closed;
}

void CSnake::forget_awaited() {
    awaited_.clear();
    line_open_ = false;
    line_owner_ = 0;
    reply_alarm_->stop();
}

bool CSnake::send_frame(const Command& command) {
    const auto n = static_cast<qint64>(command.frame.size());
    if (!port_->is_open()) {
        transferred_ = 0;
        fail_sender(command);
        told_after_end_ = OperatorMessage{not_open_message(), MessageOwner::None, {}};
        return false;
    }
    const IoResult result = port_->write(command.frame.data(), n);
    transferred_ = static_cast<std::uint32_t>(result.transferred);
    note_written(result.transferred);
    if (!result.ok) {
        fail_sender(command);
        // A device gone ends the connection and tells of it there.
        if (result.gone) return io_failed(result);
        told_after_end_ = OperatorMessage{system_error_text(), MessageOwner::None, {}};
        return false;
    }
    if (transferred_ < n) {
        fail_sender(command);
        // The designed text, with what it means on a serial line.
        told_after_end_ = OperatorMessage{
            QStringLiteral("ERROR writing to socket"), MessageOwner::None,
            QStringLiteral("Only %1 of the frame's %2 bytes were written to the serial port %3.")
                .arg(transferred_)
                .arg(n)
                .arg(device_path())};
        return false;
    }
    return true;
}

CSnake::Awaited* CSnake::find_awaited(std::uint64_t id) {
    for (Awaited& a : awaited_)
        if (a.id == id) return &a;
    return nullptr;
}

CSnake::Awaited* CSnake::next_to_answer() {
    for (Awaited& a : awaited_)
        if (a.state != Awaited::State::Answered) return &a;
    return nullptr;
}

void CSnake::note_next(Clock::time_point now) {
    if (Awaited* next = next_to_answer(); next && !next->next_since) next->next_since = now;
}

void CSnake::forget_timed_out(Clock::time_point now) {
    std::erase_if(awaited_, [&](const Awaited& a) {
        return a.state == Awaited::State::TimedOut && now >= a.grace_until &&
               !(line_open_ && line_owner_ == a.id);
    });
    note_next(now);
}

void CSnake::receive(char byte, Clock::time_point now) {
    forget_timed_out(now);
    for (Awaited& a : awaited_) {
        a.last_byte = now;
        if (a.state == Awaited::State::TimedOut)
            a.grace_until = now + std::chrono::milliseconds(kLateReplyGraceMs);
    }
    if (!line_open_) {
        line_open_ = true;
        const Awaited* next = next_to_answer();
        line_owner_ = next ? next->id : 0;
        // A line that begins before the current frame has reached the
        // controller cannot answer it: an earlier frame's doubled reply, or
        // noise, and dropped. One byte's time allows for the clocks' grain.
        if (next && current_ && next->id == current_->id && port_->answers_follow_frames() &&
            now + wire::byte_time<Clock::duration>(baud_) < current_->reached_at)
            line_owner_ = 0;
    }
    Awaited* owner = find_awaited(line_owner_);
    if (byte != kCR) {
        // Characters past the 127th are dropped until the CR comes.
        if (owner && owner->state == Awaited::State::Waiting && owner->reply.size() < size_t(kMaxReplyChars))
            owner->reply += byte;
        return;
    }
    line_open_ = false;
    line_owner_ = 0;
    if (!owner) return;  // a line nobody waits for
    if (owner->state == Awaited::State::Waiting) {
        owner->state = Awaited::State::Answered;  // until its command takes it
    } else {
        // The late reply of a command that timed out: dropped, and what
        // comes next belongs to the next command.
        const std::uint64_t id = owner->id;
        std::erase_if(awaited_, [id](const Awaited& a) { return a.id == id; });
    }
    note_next(now);
}

void CSnake::settle_input() {
    const auto now = clock_.now();
    forget_timed_out(now);
    // Late replies that have come already go to the commands that timed out.
    char byte = 0;
    while (!awaited_.empty()) {
        const IoResult result = port_->read_byte(&byte);
        if (!result.ok || result.transferred != 1) break;
        receive(byte, now);
    }
    if (!awaited_.empty()) return;  // a late reply may still be on its way
    // What is left over from earlier (a doubled reply, noise) must not be
    // taken for this command's reply.
    port_->discard_input();
    line_open_ = false;
    line_owner_ = 0;
}

// Every command goes through the queue, so frames leave in the order they
// were given whatever awaits a reply. Returns what is known of it now.
bool CSnake::give(Command::Kind kind, std::string frame, CommandFacts facts) {
    const std::uint64_t seq = next_seq_++;
    queue_.push_back(Command{kind, std::move(frame), tag_, seq, facts, ask_});
    // An end listener may give commands of its own meanwhile.
    const Watched outer = watched_;
    watched_ = Watched{seq, false, true};
    pump();
    const Watched mine = watched_;
    watched_ = outer;
    if (mine.ended) return mine.ok;
    // Still queued or awaiting its reply: under way. Otherwise it was
    // dropped after an earlier command of its sender failed.
    const bool under_way =
        (current_ && current_->command.seq == seq) ||
        std::any_of(queue_.begin(), queue_.end(), [seq](const Command& c) { return c.seq == seq; });
    return under_way;
}

void CSnake::pump() {
    if (pumping_) return;  // an end listener gave a command: it waits its turn here
    pumping_ = true;
    while (!current_ && !queue_.empty()) write_next();
    pumping_ = false;
}

namespace {
std::string framed(const char* format, auto... values) {
    char text[CSnake::kFrameSize];
    std::snprintf(text, sizeof text, format, values...);
    return std::string(text) + kCR;
}

// The frame of a command that sets widths (SW, SG), from what it carries.
std::string frame_with_width(const CommandFacts& facts) {
    const auto width = static_cast<unsigned>(servo::clamp_width(facts.width));
    if (facts.code == CommandFacts::Code::SG) return framed("SG%04x", width);
    return framed("SW0%d%04x", facts.channel, width);
}
}  // namespace

std::optional<OperatorMessage> CSnake::refusal_now(const Command& command) const {
    if (command.kind != Command::Kind::Frame || !write_rule_) return std::nullopt;
    CommandFacts facts = command.facts;
    return write_rule_(facts, command.ask);
}

// The profile in force when the frame leaves decides, not the one when it
// was given: a command the rule now refuses is dropped with the rest of its
// sender's, and a placed width is placed again.
bool CSnake::passes_rule(Command& command) {
    if (command.kind != Command::Kind::Frame || !write_rule_) return true;
    const int width_before = command.facts.width;
    const std::optional<OperatorMessage> refusal = write_rule_(command.facts, command.ask);
    if (!refusal) {
        if (command.facts.width != width_before) command.frame = frame_with_width(command.facts);
        return true;
    }
    // Whatever else is queued that the rule now refuses goes with it, and
    // each reason is told once, after all of it has gone.
    std::vector<OperatorMessage> told{*refusal};
    std::vector<Command> refused{command};
    for (const Command& c : queue_) {
        const std::optional<OperatorMessage> why = refusal_now(c);
        if (!why) continue;
        refused.push_back(c);
        if (std::none_of(told.begin(), told.end(),
                         [&why](const OperatorMessage& m) { return m.text == why->text; }))
            told.push_back(*why);
    }
    std::erase_if(queue_, [&refused](const Command& c) {
        return std::any_of(refused.begin(), refused.end(), [&c](const Command& r) { return r.seq == c.seq; });
    });
    for (const Command& c : refused) fail_sender(c);
    for (const OperatorMessage& m : told) show_message(m.text, m.owner, m.detail);
    return false;
}

// A write that failed is told once its command has ended.
void CSnake::write_next() {
    write_head();
    if (std::optional<OperatorMessage> told = std::exchange(told_after_end_, std::nullopt))
        show_message(told->text, told->owner, told->detail);
}

// Writes the command at the head of the queue. One that awaits a reply
// stays current until it has it; the input already there is looked at
// once, so a reply that came with the write ends it at once.
void CSnake::write_head() {
    Command command = std::move(queue_.front());
    queue_.pop_front();
    if (!passes_rule(command)) {
        if (command.seq == watched_.seq) watched_ = Watched{command.seq, true, false};
        return;
    }
    const bool open = port_->is_open();
    bool awaiting = false;
    switch (command.kind) {
    case Command::Kind::Frame: awaiting = await_reply_ && open; break;
    case Command::Kind::FeedbackOn: awaiting = open; break;
    case Command::Kind::FeedbackOff: break;
    case Command::Kind::Read: awaiting = true; break;
    case Command::Kind::Note: return end_command(command, true, awaited_reply_);
    }
    // Nothing else awaits a reply now: one command at a time is current.
    if (awaiting && command.kind != Command::Kind::Read) settle_input();
    bool ok = true;
    // Taken before the write: however late this thread runs on, the frame
    // cannot reach the controller sooner than its bytes' time from here.
    // (While replies are awaited the wire is idle when a frame is written.)
    const Clock::time_point write_start = clock_.now();
    if (command.kind != Command::Kind::Read) {
        take_frame(command);
        ok = send_frame(command);
        if (written_listener_) written_listener_(frame(), command.facts);
    }
    if (command.kind == Command::Kind::FeedbackOn) await_reply_ = true;
    if (command.kind == Command::Kind::FeedbackOff) await_reply_ = false;
    if (!awaiting) return end_command(command, ok, false);
    if (gone_ || !port_->is_open()) {
        // The device went away with the write: no reply can come, and the
        // operator has been told.
        return end_command(command, false, true);
    }

    const auto now = clock_.now();
    forget_timed_out(now);
    Awaited entry;
    entry.id = next_awaited_id_++;
    entry.last_byte = now;
    awaited_.push_back(entry);
    note_next(now);
    const Clock::time_point reached_at =
        write_start + wire::time_for<Clock::duration>(double(command.frame.size()), baud_);
    current_ = Current{std::move(command), entry.id, reached_at, write_start};
    if (!QAbstractEventDispatcher::instance()) {
        // A thread without an event loop: no reply could ever be taken.
        fail_sender(current_->command);
        end_current(false);
        return report_failure(QStringLiteral("FAIL -- TIMER"));
    }
    take_input();
}

// Reads what has come and hands each byte to the command it belongs to; the
// current command ends when its reply line is complete.
void CSnake::take_input() {
    if (!port_->is_open()) return;
    if (!current_ && awaited_.empty()) return;  // read before the next command, by settle_input
    char byte = 0;
    for (;;) {
        const IoResult result = port_->read_byte(&byte);
        if (!result.ok) {
            // The command ends before the operator is told; a device that
            // went away ends it with the connection.
            if (current_) {
                fail_sender(current_->command);
                if (!result.gone) end_current(false);
            }
            io_failed(result);
            if (current_) end_current(false);
            return pump();
        }
        if (result.transferred != 1) break;
        transferred_ = 1;
        receive(byte, clock_.now());
        if (current_) {
            const Awaited* own = find_awaited(current_->id);
            if (own && own->state == Awaited::State::Answered) {
                end_current(true);
                if (!current_) pump();
            }
        }
        if (!current_ && awaited_.empty()) break;
    }
    if (current_) arm_reply_alarm();
}

// Each byte has its own time-out, and the whole reply must have come when
// 128 characters could have crossed the line, plus one time-out, from the
// moment it is the next to come: a controller that trickles bytes without
// ever a CR cannot hold the line.
CSnake::Clock::time_point CSnake::reply_due(const Awaited& awaited) const {
    const auto whole_reply = std::chrono::milliseconds(kByteTimeoutMs) +
                             wire::time_for<std::chrono::milliseconds>(kReplySize, baud_);
    auto due = awaited.last_byte + std::chrono::milliseconds(kByteTimeoutMs);
    if (awaited.next_since) due = std::min(due, *awaited.next_since + whole_reply);
    return due;
}

void CSnake::arm_reply_alarm() {
    if (const Awaited* own = find_awaited(current_->id)) reply_alarm_->start(reply_due(*own) - clock_.now());
}

void CSnake::check_reply_time() {
    if (!current_) return;
    take_input();  // what came meanwhile counts first
    if (!current_) return;
    const Awaited* own = find_awaited(current_->id);
    if (!own) return;
    if (clock_.now() < reply_due(*own)) return arm_reply_alarm();
    // The command ends and its sender stops before the operator is told.
    fail_sender(current_->command);
    end_current(false);
    report_failure(QStringLiteral("NO C0NNECTION"));
    pump();
}

// The current command ends: answered (ok), or not. One that did not get its
// reply keeps its place among the awaited, as its reply may still come and
// must then not be taken for a later command's; reply() is what arrived for
// it, if anything, never an earlier command's.
void CSnake::end_current(bool ok) {
    Current current = std::move(*current_);
    current_.reset();
    reply_alarm_->stop();
    Awaited* own = find_awaited(current.id);
    const std::string got = own ? own->reply : std::string();
    if (own) {
        if (ok) {
            const std::uint64_t id = current.id;
            std::erase_if(awaited_, [id](const Awaited& a) { return a.id == id; });
        } else {
            own->state = Awaited::State::TimedOut;
            own->grace_until = clock_.now() + std::chrono::milliseconds(kLateReplyGraceMs);
        }
        note_next(clock_.now());
    }
    set_reply(got);
    if (ok) last_round_trip_ = clock_.now() - current.written_at;
    end_command(current.command, ok, true);
}

void CSnake::end_command(const Command& command, bool ok, bool awaited) {
    if (command.kind != Command::Kind::Read && command.kind != Command::Kind::Note) {
        take_frame(command);
    }
    awaited_reply_ = awaited;
    if (command.seq == watched_.seq) {
        watched_.ended = true;
        watched_.ok = ok;
    }
    if (!end_listener_) return;
    CommandEnd end = awaited ? CommandEnd::Answered : CommandEnd::Sent;
    if (!ok) end = gone_ || !port_->is_open() ? CommandEnd::Closed : CommandEnd::Failed;
    end_listener_(command.tag, end);
}

void CSnake::set_reply(std::string_view bytes) {
    reply_length_ = static_cast<int>(std::min<size_t>(bytes.size(), kMaxReplyChars));
    std::memcpy(reply_, bytes.data(), static_cast<size_t>(reply_length_));
}

bool CSnake::read_reply() { return give(Command::Kind::Read, {}); }

void CSnake::note(std::string text) {
    const CommandTag outer = tag_;
    tag_.note = std::move(text);
    give(Command::Kind::Note, {});
    tag_ = outer;
}

std::string_view CSnake::reply() const { return {reply_, static_cast<size_t>(reply_length_)}; }

std::string_view CSnake::frame() const { return frame_; }

// A channel outside 0..9 is reported and refused: no frame is built, so no
// other servo is commanded in its place.
bool CSnake::valid_channel(int channel, const char* operation) {
    if (channel >= 0 && channel <= 9) return true;
    frame_.clear();
    show_message(QStringLiteral(" %1 -- ungültige Nummer").arg(QLatin1String(operation)), MessageOwner::None);
    return false;
}

bool CSnake::write_SO() { return give(Command::Kind::Frame, framed("SO"), {CommandFacts::Code::SO}); }

bool CSnake::write_SF() { return give(Command::Kind::Frame, framed("SF"), {CommandFacts::Code::SF}); }

bool CSnake::write_SE(int channel) {
    if (!valid_channel(channel, "write_SE")) return false;
    return give(Command::Kind::Frame, framed("SE0%d", channel), {CommandFacts::Code::SE, channel});
}

bool CSnake::write_SD(int channel) {
    if (!valid_channel(channel, "write_SD")) return false;
    return give(Command::Kind::Frame, framed("SD0%d", channel), {CommandFacts::Code::SD, channel});
}

bool CSnake::write_SC() { return give(Command::Kind::Frame, framed("SC"), {CommandFacts::Code::SC}); }

bool CSnake::write_SG(int width) {
    const CommandFacts facts{CommandFacts::Code::SG, -1, clamp_width(width)};
    return give(Command::Kind::Frame, frame_with_width(facts), facts);
}

bool CSnake::write_SW(int channel, int width) {
    if (!valid_channel(channel, "write_SW")) return false;
    const CommandFacts facts{CommandFacts::Code::SW, channel, clamp_width(width)};
    return give(Command::Kind::Frame, frame_with_width(facts), facts);
}

bool CSnake::write_YT(int first, int second) {
    return give(Command::Kind::Frame,
                framed("YT%02x%02x", static_cast<unsigned>(clamp_byte(first)),
                       static_cast<unsigned>(clamp_byte(second))),
                {CommandFacts::Code::YT});
}

bool CSnake::write_YF() { return give(Command::Kind::Frame, framed("YF"), {CommandFacts::Code::YF}); }

bool CSnake::write_FE() { return give(Command::Kind::FeedbackOn, framed("FE"), {CommandFacts::Code::FE}); }

bool CSnake::write_FF() { return give(Command::Kind::FeedbackOff, framed("FF"), {CommandFacts::Code::FF}); }

}  // namespace snake
