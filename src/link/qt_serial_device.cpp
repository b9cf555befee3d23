#include "link/qt_serial_device.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace snake {

namespace {
QString errno_text(int code) { return QString::fromLocal8Bit(std::strerror(code)); }
}  // namespace

// A read error that keeps coming without a hang-up to show for it still
// means the device is of no more use; a few in a row are forgiven.
constexpr int kReadErrorsBeforeGone = 100;

QtSerialDevice::QtSerialDevice() {
    QObject::connect(&port_, &QSerialPort::errorOccurred,
                     [this](QSerialPort::SerialPortError error) { on_error(error); });
    QObject::connect(&port_, &QSerialPort::readyRead, [this] {
        take_input();
        if (input_handler_) input_handler_();
    });
}

void QtSerialDevice::take_input() {
    read_errors_ = 0;
    const QByteArray chunk = port_.readAll();
    tapped(LineDirection::Received, chunk.constData(), chunk.size());
    input_.append(chunk);
    // Like a driver whose buffer overflows: the oldest bytes go. A reply
    // being awaited is the newest input, so it is never what is dropped.
    if (input_.size() > kInputLimit) input_.remove(0, input_.size() - kInputLimit);
}

bool QtSerialDevice::open(const QString& name) {
    gone_ = false;
    read_errors_ = 0;
    input_.clear();
    open_failure_ = OpenFailure::None;
    port_.setPortName(name);
    if (port_.open(QIODevice::ReadWrite)) return true;
    error_text_ = port_.errorString();
    switch (port_.error()) {
    case QSerialPort::DeviceNotFoundError: open_failure_ = OpenFailure::NotFound; break;
    case QSerialPort::PermissionError: {
        // Qt reports a port locked by another program as a permission error
        // too. A device that opens when asked plainly is not ours to open
        // now: another program holds it. (It is closed again at once; it is
        // open elsewhere already, so its modem lines do not change.)
        const int probe = ::open(QFile::encodeName(port_path(name)).constData(),
                                 O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (probe >= 0) {
            ::close(probe);
            open_failure_ = OpenFailure::Busy;
            error_text_ = errno_text(EBUSY);
        } else {
            open_failure_ = OpenFailure::PermissionDenied;
            error_text_ = errno_text(errno);
        }
        break;
    }
    default: open_failure_ = OpenFailure::Other; break;
    }
    return false;
}

bool QtSerialDevice::set_line_settings(int baud) {
    const bool ok = port_.setBaudRate(baud) && port_.setDataBits(QSerialPort::Data8) &&
                    port_.setParity(QSerialPort::NoParity) && port_.setStopBits(QSerialPort::OneStop);
    if (!ok) error_text_ = port_.errorString();
    return ok;
}

bool QtSerialDevice::close() {
    if (!port_.isOpen()) {
        error_text_ = errno_text(EBADF);
        return false;
    }
    port_.close();
    return true;
}

bool QtSerialDevice::is_open() const { return port_.isOpen(); }

IoResult QtSerialDevice::write(const char* data, qint64 n) {
    // The port is non-blocking, but a frame must go out whole, as a blocking
    // write would send it: when the line's buffer is full (a gait asking more
    // than 9600 baud carry), wait for room. A line that takes nothing for
    // kWriteStallMs ends the write short. handle() is -1 while closed, so the
    // system reports that failure itself.
    const int fd = port_.handle();
    qint64 written = 0;
    while (written < n) {
        const ssize_t result = ::write(fd, data + written, static_cast<size_t>(n - written));
        if (result > 0) {
            tapped(LineDirection::Sent, data + written, result);
            written += result;
            continue;
        }
        if (result < 0 && errno == EINTR) continue;
        if (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            error_text_ = errno_text(errno);
            if (errno == EIO || errno == ENXIO || errno == ENODEV) mark_gone();
            return {false, written, gone_};
        }
        pollfd writable{fd, POLLOUT, 0};
        if (::poll(&writable, 1, kWriteStallMs) <= 0) break;
    }
    return {true, written};
}

void QtSerialDevice::discard_output() {
    // Frames go to the descriptor directly, so the queue is the driver's.
    if (port_.isOpen()) ::tcflush(port_.handle(), TCOFLUSH);
}

void QtSerialDevice::discard_input() {
    input_.clear();
    if (port_.isOpen()) port_.clear(QSerialPort::Input);
}

IoResult QtSerialDevice::read_byte(char* byte) {
    if (!port_.isOpen()) {
        error_text_ = errno_text(EBADF);
        return {false, 0};
    }
    if (port_.bytesAvailable() > 0) take_input();
    if (!input_.isEmpty()) {
        *byte = input_.front();
        input_.remove(0, 1);
        return {true, 1};
    }
    if (gone_) return {false, 0, true};
    return {true, 0};
}

QString QtSerialDevice::error_text() const { return error_text_; }

void QtSerialDevice::on_error(QSerialPort::SerialPortError error) {
    if (!port_.isOpen() || gone_) return;
    if (error == QSerialPort::ResourceError || (error == QSerialPort::ReadError && hung_up()) ||
        (error == QSerialPort::ReadError && ++read_errors_ >= kReadErrorsBeforeGone)) {
        mark_gone();
    }
}

bool QtSerialDevice::hung_up() const {
    pollfd state{port_.handle(), 0, 0};
    return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL));
}

void QtSerialDevice::mark_gone() {
    if (gone_) return;
    gone_ = true;
    // The port's text would be a stale errno here; say what happened.
    error_text_ = QStringLiteral("device went away");
    // Told from the event loop: closing the port inside its own notification
    // is not safe. Until then reading has nothing more to give.
    QMetaObject::invokeMethod(
        &port_,
        [this] {
            if (gone_ && gone_handler_) gone_handler_();
        },
        Qt::QueuedConnection);
}

}  // namespace snake
