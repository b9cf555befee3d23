#include "link/csnake.h"

#include "base/message.h"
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

int clamp_width(int width) { return std::clamp(width, 500, 2500); }
int clamp_byte(int value) { return std::clamp(value, 0, 255); }
}  // namespace

CSnake::CSnake(QString port_name, std::unique_ptr<SerialDevice> device)
    : port_(device ? std::move(device) : std::make_unique<QtSerialDevice>()),
      port_name_(std::move(port_name)) {}

void CSnake::report_failure(const QString& text) {
    if (failure_hook_) failure_hook_();
    show_message(text, MessageOwner::None);
}

void CSnake::report_system_error() {
    QString text = port_->error_text();
    if (text.isEmpty()) text = QStringLiteral("Unknown error");
    const QByteArray bytes = text.toLocal8Bit().left(kMessageSize - 1);
    std::memcpy(message_, bytes.constData(), static_cast<size_t>(bytes.size()));
    message_[bytes.size()] = 0;
    report_failure(text);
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
    if (!port_->open(port_name_)) {
        report_system_error();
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
    const IoResult result = port_->write(frame_, n);
    transferred_ = static_cast<std::uint32_t>(result.transferred);
    note_written(result.transferred);
    if (!result.ok) {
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
bool CSnake::wait_for_byte(char* byte, bool* got) {
    bool expired = false;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&expired] { expired = true; });
    timer.start(kByteTimeoutMs);
    // A timer that could not be registered reports id 0 but may still call
    // itself active.
    if (timer.timerId() <= 0) {
        report_failure(QStringLiteral("FAIL -- TIMER"));
        return false;
    }
    *got = false;
    for (;;) {
        const IoResult result = port_->read_byte(byte);
        if (!result.ok) {
            timer.stop();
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
    // A failed wait leaves its bytes over the start of the previous text; if
    // they run past that text's end, they are terminated where they stop so
    // that no stale tail of an older, longer reply shows through.
    const int previous_length = static_cast<int>(::strnlen(reply_, kMaxReplyChars));
    int position = 0;
    for (;;) {
        char byte = 0;
        bool got = false;
        const bool ok = wait_for_byte(&byte, &got);
        if (got && byte != kCR && position < kMaxReplyChars) reply_[position++] = byte;
        if (!ok) {
            if (position > previous_length) reply_[position] = 0;
            return false;
        }
        if (byte == kCR) break;
        // Characters past the 127th are dropped until the CR comes.
    }
    reply_[position] = 0;
    return true;
}

std::string_view CSnake::reply() const { return {reply_, ::strnlen(reply_, kMaxReplyChars)}; }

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
