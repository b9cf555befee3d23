#pragma once
#include "link/serial_device.h"

#include <QSerialPort>

namespace snake {

// SerialDevice over QSerialPort. Frames are written straight to the file
// descriptor so that one frame is one write() whose byte count and errno are
// the system's own; reading goes through QSerialPort's buffer, which its
// notifier fills while the event loop runs. It keeps at most a serial
// driver's worth of input (kInputLimit): what arrives beyond that drops the
// oldest, so memory stays flat under any flood and the line keeps draining.
class QtSerialDevice final : public SerialDevice {
public:
    // How long a write waits for a full line buffer to take more bytes.
    static constexpr int kWriteStallMs = 1000;
    static constexpr qint64 kInputLimit = 4096;

    QtSerialDevice();

    bool open(const QString& name) override;
    OpenFailure open_failure() const override { return open_failure_; }
    bool set_line_settings(int baud) override;
    bool close() override;
    bool is_open() const override;
    IoResult write(const char* data, qint64 n) override;
    void discard_output() override;
    void discard_input() override;
    IoResult read_byte(char* byte) override;
    QString error_text() const override;
    void set_gone_handler(std::function<void()> handler) override { gone_handler_ = std::move(handler); }
    void set_input_handler(std::function<void()> handler) override { input_handler_ = std::move(handler); }

private:
    void on_error(QSerialPort::SerialPortError error);
    bool hung_up() const;
    void mark_gone();
    void take_input();

    QSerialPort port_;
    QByteArray input_;  // received, not yet read; at most kInputLimit
    QString error_text_;
    OpenFailure open_failure_ = OpenFailure::None;
    bool gone_ = false;
    int read_errors_ = 0;  // read errors in a row without a hang-up to show for them
    std::function<void()> gone_handler_;
    std::function<void()> input_handler_;
};

}  // namespace snake
