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

CSnake::CSnake(QString port_name, std::unique_ptr<SerialDevice> device)
    : port_(device ? std::move(device) : std::make_unique<QtSerialDevice>()),
      port_name_(std::move(port_name)) {
    port_->set_gone_handler([this] { device_gone(); });
}

QString CSnake::device_path() const { return port_path(port_name_); }

QString CSnake::gone_message() const {
    return QStringLiteral("The device %1 went away; the port is closed. Press \"Connect\" when it is back.")
        .arg(device_path());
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

void CSnake::report_failure(const QString& text, const QString& detail) {
    if (failure_hook_) failure_hook_();
    show_message(text, MessageOwner::None, detail);
}

void CSnake::report_system_error(const QString& detail) {
    QString text = port_->error_text();
    if (text.isEmpty()) text = QStringLiteral("Unknown error");
    const QByteArray bytes = text.toLocal8Bit().left(kMessageSize - 1);
    std::memcpy(message_, bytes.constData(), static_cast<size_t>(bytes.size()));
    message_[bytes.size()] = 0;
    report_failure(text, detail);
}

void CSnake::note_written(qint64 bytes) {
    if (bytes <= 0) return;
    bytes_written_ += static_cast<std::uint64_t>(bytes);
    if (baud_ <= 0) return;
    // Ten bits a byte on an 8N1 line.
    const auto on_wire = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(bytes) * 10.0 / double(baud_)));
    line_free_at_ = std::max(line_free_at_, Clock::now()) + on_wire;
}

void CSnake::discard_output() {
    port_->discard_output();
    line_free_at_ = Clock::now();
}

bool CSnake::open_port() {
    gone_ = false;
    if (!port_->open(port_name_)) {
        // The system's text, with where and what to do as the detail.
        const OpenFailure failure = port_->open_failure();
        report_system_error(
            open_failure_advice(failure, device_path(),
                                failure == OpenFailure::NotFound ? list_ports_() : std::vector<PortInfo>{}));
        return false;
    }
    if (!port_->set_line_settings(baud_)) {
        report_system_error();
        return false;  // the port stays open, as the system left it
    }
    return true;
}

bool CSnake::close_port() {
    await_reply_ = false;
    line_free_at_ = Clock::now();
    return port_->close();
}

bool CSnake::send_frame(std::uint32_t n) {
    // What is left over from earlier (a late reply, noise) must not be taken
    // for this command's reply. Not inside another wait: that reply may be
    // arriving right now.
    if (await_reply_ && waiting_ == 0) port_->discard_input();
    const IoResult result = port_->write(frame_, n);
    transferred_ = static_cast<std::uint32_t>(result.transferred);
    note_written(result.transferred);
    if (!result.ok) {
        if (port_->gone()) {
            device_gone();
            return false;
        }
        report_system_error();
        return false;
    }
    if (transferred_ < n) {
        report_failure(QStringLiteral("ERROR writing to socket"));
        return false;
    }
    return true;
}

// Waits for one byte with its own 500 ms timer. Timer events of the whole
// thread run meanwhile (window timers must keep ticking); clicks and keys stay
// queued. The thread sleeps in the event loop until the port or a timer wakes
// it, so a wait costs no CPU.
bool CSnake::wait_for_byte(char* byte, bool* got, Clock::time_point deadline) {
    bool expired = false;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&expired] { expired = true; });
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    timer.start(static_cast<int>(std::clamp<long long>(left, 1, kByteTimeoutMs)));
    // A timer that could not be registered reports id 0 but may still call
    // itself active.
    if (timer.timerId() <= 0) {
        report_failure(QStringLiteral("FAIL -- TIMER"));
        return false;
    }
    *got = false;
    for (;;) {
        // The device went away while this wait slept: the connection has
        // been ended and the operator told.
        if (gone_) return false;
        const IoResult result = port_->read_byte(byte);
        if (!result.ok) {
            timer.stop();
            if (port_->gone()) {
                device_gone();
                return false;
            }
            report_system_error();
            return false;
        }
        transferred_ = static_cast<std::uint32_t>(result.transferred);
        *got = result.transferred == 1;
        if (*got || expired) break;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
    }
    timer.stop();
    if (expired) {
        report_failure(QStringLiteral("NO C0NNECTION"));
        return false;
    }
    return true;
}

bool CSnake::read_reply() {
    // Each byte has its own time-out, and the whole reply must have come
    // when 128 characters could have crossed the line, plus one time-out: a
    // controller that trickles bytes without ever a CR cannot hold the
    // console in this wait.
    const double line_ms = baud_ > 0 ? kReplySize * 10'000.0 / baud_ : 0.0;
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(kByteTimeoutMs + static_cast<int>(line_ms));
    struct Waiting {
        int& depth;
        explicit Waiting(int& d) : depth(d) { ++depth; }
        ~Waiting() { --depth; }
    } waiting(waiting_);

    // A failed wait leaves its bytes over the start of the previous text; if
    // they run past that text's end, the text ends where they stop, so that
    // no stale tail of an older, longer reply shows through.
    const int previous_length = reply_length_;
    int position = 0;
    for (;;) {
        char byte = 0;
        bool got = false;
        const bool ok = wait_for_byte(&byte, &got, deadline);
        if (got && byte != kCR && position < kMaxReplyChars) reply_[position++] = byte;
        if (!ok) {
            reply_length_ = std::max(position, previous_length);
            return false;
        }
        if (byte == kCR) break;
        // Characters past the 127th are dropped until the CR comes.
    }
    reply_length_ = position;
    return true;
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
    const bool sent = send_frame(n);
    if (await_reply_) return read_reply();
    return sent;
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
    if (waiting_ == 0) port_->discard_input();  // FE's reply is the first to count
    send_frame(3);
    await_reply_ = true;
    return read_reply();
}

bool CSnake::write_FF() {
    std::memcpy(frame_, "FF\r", 3);
    frame_length_ = 2;
    const bool sent = send_frame(3);
    await_reply_ = false;
    return sent;
}

}  // namespace snake
