#pragma once
// CSnake: the console's one connection to the servo controller. It opens the
// serial port, writes the command frames its write_XX operations build, and,
// while the controller answers every frame (after "FE"), reads one reply line
// per frame with a 500 ms time-out for each byte. Every failure is shown to the
// operator here, where it happens; callers never act on the results.
#include "link/serial_device.h"

#include <QString>
#include <cstdint>
#include <memory>

namespace snake {

// "COM1" on Windows; on Linux the first serial port.
QString default_port_name();

class CSnake {
public:
    static constexpr int kReplySize = 128;
    static constexpr int kFrameSize = 32;
    static constexpr int kMessageSize = 1024;
    static constexpr int kByteTimeoutMs = 500;

    explicit CSnake(QString port_name = default_port_name(),
                    std::unique_ptr<SerialDevice> device = nullptr);
    CSnake(const CSnake&) = delete;
    CSnake& operator=(const CSnake&) = delete;

    const QString& port_name() const { return port_name_; }
    void set_port_name(const QString& name) { port_name_ = name; }

    bool open_port();
    bool close_port();
    bool send_frame(std::uint32_t n);
    bool read_reply();
    void copy_reply(char* dest) const;  // dest holds kReplySize bytes
    void copy_frame(char* dest) const;  // dest holds at least 9 bytes

    bool write_SO();
    bool write_SF();
    bool write_SE(int channel);
    bool write_SD(int channel);
    bool write_SC();
    bool write_SG(int width);
    bool write_SW(int channel, int width);
    bool write_YT(int first, int second);
    bool write_YF();
    bool write_FE();
    bool write_FF();

    std::unique_ptr<SerialDevice> port;
    std::uint32_t transferred = 0;
    char reply[kReplySize] = {};
    char frame[kFrameSize] = {};
    char message[kMessageSize] = {};
    bool await_reply = false;

private:
    void report_system_error();
    bool wait_for_byte(char* byte, bool* got);
    int valid_channel(int channel, const char* operation);
    bool finish_command(std::uint32_t n);

    QString port_name_;
};

}  // namespace snake
