#pragma once
#include "link/serial_device.h"

#include <QSerialPort>

namespace snake {

// SerialDevice over QSerialPort. Frames are written straight to the file
// descriptor so that one frame is one write() whose byte count and errno are
// the system's own; reading goes through QSerialPort's buffer, which its
// notifier fills while the event loop runs.
class QtSerialDevice final : public SerialDevice {
public:
    // How long a write waits for a full line buffer to take more bytes.
    static constexpr int kWriteStallMs = 1000;

    QtSerialDevice();

    bool open(const QString& name) override;
    bool set_line_settings(int baud) override;
    bool close() override;
    bool is_open() const override;
    IoResult write(const char* data, qint64 n) override;
    void discard_output() override;
    IoResult read_byte(char* byte) override;
    QString error_text() const override;

private:
    void on_error(QSerialPort::SerialPortError error);

    QSerialPort port_;
    QString error_text_;
    bool read_failed_ = false;  // the port reported a read or resource error
};

}  // namespace snake
