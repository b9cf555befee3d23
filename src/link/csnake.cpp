#include "link/csnake.h"

#include "base/message.h"
#include "base/servo_facts.h"
#include "link/qt_serial_device.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>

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
    if (failure_hook_) failure_hook_();
    show_message(text, MessageOwner::None, detail);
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
    // Ten bits a byte on an 8N1 line.
    const auto on_wire = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(bytes) * 10.0 / double(baud_)));
    line_free_at_ = std::max(line_free_at_, clock_.now()) + on_wire;
}

void CSnake::discard_output() {
    port_->discard_output();
    line_free_at_ = clock_.now();
}

bool CSnake::open_port(Failure failure_told) {
    gone_ = false;
    forget_awaited();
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
    forget_awaited();  // waits still running end without a reply
    return port_->close();
}

void CSnake::forget_awaited() {
    awaited_.clear();
    line_open_ = false;
    line_owner_ = 0;
}

bool CSnake::send_frame(std::uint32_t n) {
    if (await_reply_ && !waits_in_progress()) settle_input();
    if (!port_->is_open()) {
        transferred_ = 0;
        report_failure(not_open_message());
        return false;
    }
    const IoResult result = port_->write(frame_, n);
    transferred_ = static_cast<std::uint32_t>(result.transferred);
    note_written(result.transferred);
    if (!result.ok) return io_failed(result);
    if (transferred_ < n) {
        // The designed text, with what it means on a serial line.
        report_failure(QStringLiteral("ERROR writing to socket"),
                       QStringLiteral("Only %1 of the frame's %2 bytes were written to the serial port %3.")
                           .arg(transferred_)
                           .arg(n)
                           .arg(device_path()));
        return false;
    }
    return true;
}

bool CSnake::waits_in_progress() const {
    return std::any_of(awaited_.begin(), awaited_.end(),
                       [](const Awaited& a) { return a.state != Awaited::State::TimedOut; });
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
        owner->state = Awaited::State::Answered;  // until its wait takes it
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

// Waits for the command's own reply. Timer events of the whole thread run
// meanwhile (window timers must keep ticking, and may send commands of their
// own, which queue behind this one); clicks and keys stay queued. The thread
// sleeps in the event loop until the port or a timer wakes it, so a wait
// costs no CPU. Whichever wait reads a byte hands it to the command it
// belongs to.
bool CSnake::wait_for(std::uint64_t id) {
    // Each byte has its own time-out, and the whole reply must have come
    // when 128 characters could have crossed the line, plus one time-out,
    // from the moment it is the next to come: a controller that trickles
    // bytes without ever a CR cannot hold the console in this wait.
    const double line_ms = baud_ > 0 ? kReplySize * 10'000.0 / baud_ : 0.0;
    const auto whole_reply = std::chrono::milliseconds(kByteTimeoutMs + static_cast<int>(line_ms));
    const auto byte_timeout = std::chrono::milliseconds(kByteTimeoutMs);
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    for (;;) {
        // The device went away while this wait slept: the connection has
        // been ended and the operator told.
        if (gone_) return false;
        Awaited* own = find_awaited(id);
        if (!own) return false;  // the port was closed meanwhile
        if (own->state == Awaited::State::Answered) return true;
        char byte = 0;
        const IoResult result = port_->read_byte(&byte);
        if (!result.ok) return io_failed(result);
        transferred_ = static_cast<std::uint32_t>(result.transferred);
        const auto now = clock_.now();
        const bool got = result.transferred == 1;
        if (got) receive(byte, now);
        own = find_awaited(id);
        if (!own) return false;
        if (own->state == Awaited::State::Answered) return true;
        auto due = own->last_byte + byte_timeout;
        if (own->next_since) due = std::min(due, *own->next_since + whole_reply);
        if (now >= due) {
            report_failure(QStringLiteral("NO C0NNECTION"));
            return false;
        }
        if (got) continue;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
        timer.start(static_cast<int>(std::clamp<long long>(left, 1, kByteTimeoutMs)));
        // A timer that could not be registered reports id 0 but may still
        // call itself active.
        if (timer.timerId() <= 0) {
            report_failure(QStringLiteral("FAIL -- TIMER"));
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
    }
}

bool CSnake::take_reply(const std::string& previous) {
    const auto now = clock_.now();
    forget_timed_out(now);
    const std::uint64_t id = next_awaited_id_++;
    Awaited entry;
    entry.id = id;
    entry.last_byte = now;
    awaited_.push_back(entry);
    note_next(now);

    const bool ok = wait_for(id);
    Awaited* own = find_awaited(id);
    const std::string got = own ? own->reply : std::string();
    if (own) {
        if (ok) {
            std::erase_if(awaited_, [id](const Awaited& a) { return a.id == id; });
        } else {
            // Keeps its place: its reply may still come, and must then not
            // be taken for a later command's.
            own->state = Awaited::State::TimedOut;
            own->grace_until = clock_.now() + std::chrono::milliseconds(kLateReplyGraceMs);
        }
        note_next(clock_.now());
    }
    if (ok) {
        set_reply(got);
    } else {
        // A failed wait leaves its bytes over the start of the previous
        // text; if they run past that text's end, the text ends where they
        // stop, so that no stale tail of an older, longer reply shows through.
        std::string text = previous;
        if (text.size() < got.size()) text.resize(got.size());
        text.replace(0, got.size(), got);
        set_reply(text);
    }
    return ok;
}

void CSnake::set_reply(std::string_view bytes) {
    reply_length_ = static_cast<int>(std::min<size_t>(bytes.size(), kMaxReplyChars));
    std::memcpy(reply_, bytes.data(), static_cast<size_t>(reply_length_));
}

bool CSnake::read_reply() {
    const bool ok = take_reply(std::string(reply()));
    awaited_reply_ = true;
    return ok;
}

std::string_view CSnake::reply() const { return {reply_, static_cast<size_t>(reply_length_)}; }

std::string_view CSnake::frame() const { return {frame_, frame_length_}; }

// A channel outside 0..9 is reported and refused: no frame is built, so no
// other servo is commanded in its place.
bool CSnake::valid_channel(int channel, const char* operation) {
    if (channel >= 0 && channel <= 9) return true;
    frame_length_ = 0;
    show_message(QStringLiteral(" %1 -- ungültige Nummer").arg(QLatin1String(operation)), MessageOwner::None);
    return false;
}

bool CSnake::finish_command(std::uint32_t n) {
    frame_[n - 1] = kCR;
    frame_length_ = n - 1;
    // A command sent inside this one's wait builds its own frame in the same
    // buffer; this one's is put back when it finishes.
    char own_frame[kFrameSize];
    std::memcpy(own_frame, frame_, n);
    const std::string previous(reply());
    // No reply can come from a port that is not open; the write said so.
    const bool awaiting = await_reply_ && port_->is_open();
    bool ok = send_frame(n);
    if (awaiting) ok = take_reply(previous);
    std::memcpy(frame_, own_frame, n);
    frame_length_ = n - 1;
    awaited_reply_ = awaiting;
    return ok;
}

bool CSnake::write_SO() {
    std::memcpy(frame_, "SO", 2);
    return finish_command(3);
}

bool CSnake::write_SF() {
    std::memcpy(frame_, "SF", 2);
    return finish_command(3);
}

bool CSnake::write_SE(int channel) {
    if (!valid_channel(channel, "write_SE")) return false;
    std::snprintf(frame_, sizeof frame_, "SE0%d", channel);
    return finish_command(5);
}

bool CSnake::write_SD(int channel) {
    if (!valid_channel(channel, "write_SD")) return false;
    std::snprintf(frame_, sizeof frame_, "SD0%d", channel);
    return finish_command(5);
}

bool CSnake::write_SC() {
    std::memcpy(frame_, "SC", 2);
    return finish_command(3);
}

bool CSnake::write_SG(int width) {
    std::snprintf(frame_, sizeof frame_, "SG%04x", static_cast<unsigned>(clamp_width(width)));
    return finish_command(7);
}

bool CSnake::write_SW(int channel, int width) {
    if (!valid_channel(channel, "write_SW")) return false;
    std::snprintf(frame_, sizeof frame_, "SW0%d%04x", channel, static_cast<unsigned>(clamp_width(width)));
    return finish_command(9);
}

bool CSnake::write_YT(int first, int second) {
    std::snprintf(frame_, sizeof frame_, "YT%02x%02x", static_cast<unsigned>(clamp_byte(first)),
                  static_cast<unsigned>(clamp_byte(second)));
    return finish_command(7);
}

bool CSnake::write_YF() {
    std::memcpy(frame_, "YF", 2);
    return finish_command(3);
}

bool CSnake::write_FE() {
    std::memcpy(frame_, "FE\r", 3);
    frame_length_ = 2;
    const std::string previous(reply());
    const bool open = port_->is_open();
    if (open && !waits_in_progress()) settle_input();  // FE's reply is the first to count
    send_frame(3);
    await_reply_ = true;
    const bool ok = open && take_reply(previous);
    std::memcpy(frame_, "FE\r", 3);
    frame_length_ = 2;
    awaited_reply_ = open;
    return ok;
}

bool CSnake::write_FF() {
    std::memcpy(frame_, "FF\r", 3);
    frame_length_ = 2;
    const bool sent = send_frame(3);
    await_reply_ = false;
    awaited_reply_ = false;
    return sent;
}

}  // namespace snake
