#pragma once
// CSnake: the console's one connection to the servo controller. It opens the
// serial port, writes the command frames its write_XX operations build, and,
// while the controller answers every frame (after "FE"), reads one reply line
// per frame with a 500 ms time-out for each byte. Every failure is shown to the
// operator here, where it happens; callers never act on the results.
#include "link/serial_device.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace snake {

// "COM1" on Windows; on Linux the first serial port.
QString default_port_name();

class CSnake {
public:
    static constexpr int kReplySize = 128;
    static constexpr int kFrameSize = 32;
    static constexpr int kMessageSize = 1024;
    static constexpr int kByteTimeoutMs = 500;
    static constexpr int kDefaultBaud = 9600;
    using Clock = std::chrono::steady_clock;

    explicit CSnake(QString port_name = default_port_name(), std::unique_ptr<SerialDevice> device = nullptr);
    CSnake(const CSnake&) = delete;
    CSnake& operator=(const CSnake&) = delete;

    const QString& port_name() const { return port_name_; }
    void set_port_name(const QString& name) { port_name_ = name; }

    // The line's rate in baud (8N1: ten bits a byte), used for the port and
    // for the line clock. Takes effect at the next open_port.
    void set_baud(int baud) { baud_ = baud; }
    int baud() const { return baud_; }

    bool open_port();
    bool close_port();
    // Throws away the bytes written but not yet on the wire, so that nothing
    // more reaches the controller than what is being sent right now.
    void discard_output();

    // The line clock: when the last byte written will have left the wire, at
    // the line's rate. Busy while that moment is still ahead.
    Clock::time_point line_free_at() const { return line_free_at_; }
    bool line_busy() const { return Clock::now() < line_free_at_; }
    // Every byte written since the link was made.
    std::uint64_t bytes_written() const { return bytes_written_; }

    // Called when a write fails, ends short or a reply does not come, before
    // the operator is told: whoever sent from a timer stops it first, so one
    // box is shown and nothing more is sent.
    void set_failure_hook(std::function<void()> hook) { failure_hook_ = std::move(hook); }

    // Called once when the device goes away (unplugged, the far end closed),
    // while idle, during a reply wait or a write. The hook ends the
    // connection and tells the operator gone_message(); without a hook the
    // link closes the port and tells them itself.
    void set_gone_hook(std::function<void()> hook) { gone_hook_ = std::move(hook); }
    QString gone_message() const;
    // The port as a path: "ttyUSB0" is /dev/ttyUSB0.
    QString device_path() const;
    // Where the ports named in a failed open's advice come from.
    void set_port_lister(PortLister lister) { list_ports_ = std::move(lister); }
    // Sees every byte that crosses the line (a recording).
    void set_line_tap(LineTap tap) { port_->set_tap(std::move(tap)); }
    // Waits for one reply line; the text is then reply().
    bool read_reply();

    // The last frame built, without its CR (empty when the last command was
    // refused before it built one); the last reply's bytes (at most 127, any
    // byte but CR); the bytes the last write or read moved; the system's
    // text of the last failure.
    std::string_view frame() const;
    std::string_view reply() const;
    std::uint32_t transferred() const { return transferred_; }
    const char* message() const { return message_; }

    // Whether every command waits for the controller's reply ("FE" sets it,
    // "FF" clears it, closing the port clears it).
    bool awaits_replies() const { return await_reply_; }
    void set_awaiting_replies(bool on) { await_reply_ = on; }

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

private:
    bool send_frame(std::uint32_t n);
    void report_system_error(const QString& detail = {});
    void report_failure(const QString& text, const QString& detail = {});
    void note_written(qint64 bytes);
    bool wait_for_byte(char* byte, bool* got, Clock::time_point deadline);
    void device_gone();
    bool valid_channel(int channel, const char* operation);
    bool finish_command(std::uint32_t n);

    std::unique_ptr<SerialDevice> port_;
    std::uint32_t transferred_ = 0;
    char reply_[kReplySize] = {};
    int reply_length_ = 0;
    char frame_[kFrameSize] = {};
    std::uint32_t frame_length_ = 0;
    char message_[kMessageSize] = {};
    bool await_reply_ = false;
    int baud_ = kDefaultBaud;
    Clock::time_point line_free_at_{};
    std::uint64_t bytes_written_ = 0;
    std::function<void()> failure_hook_;
    std::function<void()> gone_hook_;
    PortLister list_ports_ = available_ports;
    bool gone_ = false;  // the device went away since the port was opened
    int waiting_ = 0;    // reply waits in progress (they nest)
    QString port_name_;
};

}  // namespace snake
