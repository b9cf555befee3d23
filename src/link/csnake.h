#pragma once
// CSnake: the console's one connection to the servo controller. It opens the
// serial port, writes the command frames its write_XX operations build, and,
// while the controller answers every frame (after "FE"), reads one reply line
// per frame with a 500 ms time-out for each byte. Every failure is shown to the
// operator here, where it happens; callers never act on the results.
//
// Commands may nest: a window timer that ticks inside one command's reply
// wait sends its own. The controller answers in the order the frames
// arrived, so the link keeps the commands that await a reply in that order
// and gives each reply line to the oldest one still waiting, whichever wait
// happens to read it. A command that timed out keeps its place until its
// late reply has come (and is dropped) or a short grace time has passed.
#include "base/clock.h"
#include "link/serial_device.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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
    // How long a command that timed out keeps its place for its late reply.
    static constexpr int kLateReplyGraceMs = 1000;
    static constexpr int kDefaultBaud = 9600;
    using Clock = std::chrono::steady_clock;

    // The line clock and the reply time-outs run on clock.
    explicit CSnake(QString port_name = default_port_name(), std::unique_ptr<SerialDevice> device = nullptr,
                    snake::Clock& clock = steady_clock());
    CSnake(const CSnake&) = delete;
    CSnake& operator=(const CSnake&) = delete;

    const QString& port_name() const { return port_name_; }
    void set_port_name(const QString& name) { port_name_ = name; }

    // The line's rate in baud (8N1: ten bits a byte), used for the port and
    // for the line clock. Takes effect at the next open_port.
    void set_baud(int baud) { baud_ = baud; }
    int baud() const { return baud_; }

    // Whether a failure is told to the operator (a quiet open is one try of
    // several).
    enum class Failure { Tell, Quiet };
    bool open_port(Failure failure = Failure::Tell);
    bool close_port();
    // Throws away the bytes written but not yet on the wire, so that nothing
    // more reaches the controller than what is being sent right now.
    void discard_output();

    // The line clock: when the last byte written will have left the wire, at
    // the line's rate. Busy while that moment is still ahead.
    Clock::time_point line_free_at() const { return line_free_at_; }
    bool line_busy() const { return clock_.now() < line_free_at_; }
    snake::Clock& clock() const { return clock_; }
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
    // Where the operator reads the link's texts (the windows by default).
    void set_advice_context(AdviceContext context) { advice_context_ = context; }
    // What a command on a port that is not open says.
    QString not_open_message() const;
    // Sees every byte that crosses the line (a recording).
    void set_line_tap(LineTap tap) { port_->set_tap(std::move(tap)); }
    // Waits for one reply line, in turn after the commands still waiting;
    // the text is then reply().
    bool read_reply();

    // Of the last command to finish (a command that ran nested inside
    // another's wait finishes first, so after a command returns these are
    // its own): its frame, without its CR (empty when it was refused before
    // it built one); its reply's bytes (at most 127, any byte but CR); and
    // whether it waited for a reply at all. Then the bytes the last write or
    // read moved; the system's text of the last failure.
    std::string_view frame() const;
    std::string_view reply() const;
    bool awaited_reply() const { return awaited_reply_; }
    std::uint32_t transferred() const { return transferred_; }
    const char* message() const { return message_; }

    // Whether every command waits for the controller's reply ("FE" sets it,
    // "FF" clears it). It outlives a close: it is the operator's choice,
    // which the console sends again when it opens the port.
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
    // The device's text for the last failure, kept as message().
    QString system_error_text();
    void report_system_error(const QString& detail = {});
    void report_failure(const QString& text, const QString& detail = {});
    void note_written(qint64 bytes);
    void device_gone();
    bool io_failed(const IoResult& result);
    bool valid_channel(int channel, const char* operation);
    bool finish_command(std::uint32_t n);

    // A command awaiting its reply line, in the order the frames were sent.
    struct Awaited {
        enum class State { Waiting, Answered, TimedOut };
        std::uint64_t id = 0;
        State state = State::Waiting;
        std::string reply;  // at most kReplySize - 1 bytes
        // The line is alive while bytes come: each byte received while the
        // command is queued restarts its time-out.
        Clock::time_point last_byte{};
        // Since when its reply is the next to come; the whole reply is bound
        // from there.
        std::optional<Clock::time_point> next_since;
        Clock::time_point grace_until{};  // TimedOut: kept in place until then
    };
    // Waits for the reply of the command just sent (or a bare read) and
    // puts it into reply(); a failed wait's bytes lie over previous.
    bool take_reply(const std::string& previous);
    bool wait_for(std::uint64_t id);
    Awaited* find_awaited(std::uint64_t id);
    Awaited* next_to_answer();
    void receive(char byte, Clock::time_point now);
    void forget_timed_out(Clock::time_point now);
    void note_next(Clock::time_point now);
    bool waits_in_progress() const;
    // Before a command that is not nested in another's wait: replies that
    // came late are taken by the commands that timed out, what is left over
    // from earlier (a doubled reply, noise) is dropped.
    void settle_input();
    void forget_awaited();
    void set_reply(std::string_view bytes);

    snake::Clock& clock_;
    std::unique_ptr<SerialDevice> port_;
    std::uint32_t transferred_ = 0;
    char reply_[kReplySize] = {};
    int reply_length_ = 0;
    char frame_[kFrameSize] = {};
    std::uint32_t frame_length_ = 0;
    char message_[kMessageSize] = {};
    bool await_reply_ = false;
    bool awaited_reply_ = false;
    std::deque<Awaited> awaited_;
    std::uint64_t next_awaited_id_ = 1;
    // The reply line being received belongs to this command; 0: to none
    // (a doubled reply, noise), and is dropped.
    std::uint64_t line_owner_ = 0;
    bool line_open_ = false;  // bytes have come since the last CR
    int baud_ = kDefaultBaud;
    Clock::time_point line_free_at_{};
    std::uint64_t bytes_written_ = 0;
    std::function<void()> failure_hook_;
    std::function<void()> gone_hook_;
    PortLister list_ports_ = available_ports;
    AdviceContext advice_context_ = AdviceContext::Windows;
    bool gone_ = false;  // the device went away since the port was opened
    QString port_name_;
};

}  // namespace snake
