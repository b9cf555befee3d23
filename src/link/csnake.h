#pragma once
// CSnake: the console's one connection to the servo controller. It opens the
// serial port and carries the command frames its write_XX operations build
// over one line: commands queue in the order they were given and leave one at
// a time. While the controller answers every frame (after "FE"), a frame
// leaves once the one before it has its reply line (or gave up on it, 500 ms
// after its last byte); without replies frames leave at once. Nothing ever
// waits inside the call: a reply arrives from the event loop, and the
// command's end is told to the end listener then. Every failure is shown to
// the operator here, where it happens; callers never act on the results.
//
// The controller answers in the order the frames arrived: a command that
// timed out keeps its place until its late reply has come (and is dropped)
// or a short grace time has passed, so that it is never taken for a later
// command's reply.
#include "base/clock.h"
#include "base/command_facts.h"
#include "base/message.h"
#include "link/serial_device.h"
#include "link/wire_clock.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace snake {

// "COM1" on Windows; on Linux the first serial port.
QString default_port_name();

// Who gave a command, for what happens when it ends.
struct CommandTag {
    bool log_frame = false;  // the frame goes to the log (Debug ticked)
    bool log_reply = false;  // and its reply, when it waited for one
    // A command of this sender failing drops the sender's commands still
    // queued, and stop runs before the operator is told, so that one box is
    // shown and nothing more of it is sent.
    const void* sender = nullptr;
    std::function<void()> stop;
    // A note (a script's control word) ends in turn, sending nothing.
    std::string note;
};

// Who chose a width decides what the robot profile does with it.
enum class WidthSource {
    Typed,     // SW, SG: absolute; outside the channel's limits it is refused
    Script,    // a script row: as Typed, and a refused row stops the run
    Computed,  // gaits, the drive: motion around the centre; trim, direction, held at limits
    Pose,      // sliders, taught steps: absolute, held at limits
};

// What was asked of a width, kept with its command so that the robot
// profile's rule is applied when the frame is written: a profile change
// reaches what is still queued.
struct WidthAsk {
    WidthSource source = WidthSource::Typed;
    std::optional<int> width;  // as asked, before the rule placed it; none: the frame's own
    QString where;             // a script row's line, for a refusal
};

// Applied to every frame as it is written: may refuse it, saying why to the
// operator, or place the width it carries anew (facts.width) from what was
// asked.
using WriteRule = std::function<std::optional<OperatorMessage>(CommandFacts& facts, const WidthAsk& ask)>;

// How a command that was written ended.
enum class CommandEnd {
    Answered,  // its reply line came
    Sent,      // written whole, no reply awaited
    Failed,    // the write failed or ended short, or no reply came in time
    Closed,    // the port was closed, or the device went away, under it
};
inline bool succeeded(CommandEnd end) { return end == CommandEnd::Answered || end == CommandEnd::Sent; }

class CSnake {
public:
    static constexpr int kReplySize = 128;
    static constexpr int kFrameSize = 32;
    static constexpr int kMessageSize = 1024;
    static constexpr int kByteTimeoutMs = 500;
    // How long a command that timed out keeps its place for its late reply.
    static constexpr int kLateReplyGraceMs = 1000;
    static constexpr int kDefaultBaud = wire::kDefaultBaud;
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
    // Drops the commands not yet written and throws away the bytes written
    // but not yet on the wire, so that nothing more reaches the controller
    // than what is being sent right now (a frame awaiting its reply is let
    // go whole).
    void discard_output();

    // The line clock: when the last byte written will have left the wire, at
    // the line's rate.
    Clock::time_point line_free_at() const { return line_free_at_; }
    snake::Clock& clock() const { return clock_; }
    // Every byte written since the link was made.
    std::uint64_t bytes_written() const { return bytes_written_; }

    // The pace of every sender. A tick must wait while the commands of its
    // last tick are still under way (queued, or awaiting their replies) or
    // their frames are still on the wire, so that no more than one tick of
    // frames ever queues up. Buttons never wait. Pacing by the line clock
    // can be switched off to compare.
    // A timer wakes to the millisecond and a byte lasts about one at 9600
    // baud: waiting for the very last byte to leave would lose a byte's time
    // on every tick, so the next frames may follow the last byte, no sooner.
    bool busy() const;
    // When a paced sender may look again: once the line's frames have left
    // the wire; while commands await their replies, whose end cannot be
    // foreseen, a short while later.
    static constexpr auto kAwaitLook = std::chrono::milliseconds(10);
    Clock::time_point next_free_slot() const;
    void set_pacing(bool on) { pacing_ = on; }
    // The one count of ticks that fell due while the line was busy (or the
    // program was busy elsewhere) and were not sent, whoever skipped them.
    void count_skipped(std::uint64_t ticks = 1);
    std::uint64_t skipped_ticks() const { return skipped_ticks_; }
    // From a frame's write to its reply's end, for the last answered one.
    std::optional<Clock::duration> last_round_trip() const { return last_round_trip_; }
    // A tick skipped within the last kRecentSkip found commands awaiting
    // their replies: the controller's answers, not the wire, hold the line
    // now. Once nothing skips any more, it no longer says so.
    static constexpr auto kRecentSkip = std::chrono::seconds(1);
    bool skips_wait_for_replies() const;

    // Commands given while the returned object lives carry value in the
    // link's field: a tag (Tagging) or what was asked of a width (Asking).
    template <typename Value, Value CSnake::*field>
    class Carrying {
    public:
        Carrying(CSnake& link, Value value)
            : link_(link), previous_(std::exchange(link.*field, std::move(value))) {}
        ~Carrying() { link_.*field = std::move(previous_); }
        Carrying(const Carrying&) = delete;
        Carrying& operator=(const Carrying&) = delete;

    private:
        CSnake& link_;
        Value previous_;
    };
    // The robot profile's rule, met by every frame as it is written.
    void set_write_rule(WriteRule rule) { write_rule_ = std::move(rule); }
    // A sender stopped: its commands not yet written go; one already
    // awaiting its reply still takes it.
    void drop_queued(const void* sender);

    // Told of every frame as it is written, whatever the write's outcome:
    // its text (without the CR) and what it carries.
    void set_written_listener(
        std::function<void(std::string_view frame, const CommandFacts& facts)> listener) {
        written_listener_ = std::move(listener);
    }
    // Told when a command that was written ends: answered, sent without a
    // reply to wait for, failed, or cut short by a close. frame(), reply()
    // and awaited_reply() are that command's own meanwhile. A command
    // dropped before it was written is not told.
    void set_end_listener(std::function<void(const CommandTag& tag, CommandEnd end)> listener) {
        end_listener_ = std::move(listener);
    }
    // Commands given and not yet ended: queued, or awaiting a reply.
    bool idle() const { return queue_.empty() && !current_; }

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
    // Takes one reply line, in turn after the commands still waiting; the
    // text is then reply().
    bool read_reply();
    // Ends in turn after the commands given before it, and sends nothing:
    // what the end listener does with its tag happens in order with them.
    void note(std::string text);

    // Every write_XX and read_reply returns false when the command failed or
    // was refused already, true when it succeeded or is still under way.

    // Of the last command to end (inside the end listener, the ending one's
    // own): its frame, without its CR (empty when it was refused before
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
    // A command given, in the queue until it is written.
    struct Command {
        enum class Kind { Frame, FeedbackOn, FeedbackOff, Read, Note };
        Kind kind = Kind::Frame;
        std::string frame;  // with its CR; empty for a bare read
        CommandTag tag;
        std::uint64_t seq = 0;
        CommandFacts facts;
        WidthAsk ask;
    };
    // The command a give call waits to hear the end of, if it ends at once.
    struct Watched {
        std::uint64_t seq = 0;
        bool ended = false;
        bool ok = true;
    };
    // The command written last, while it awaits its reply.
    struct Current {
        Command command;
        std::uint64_t id = 0;  // its place among awaited_
        // The soonest its last byte can reach the controller: no reply to
        // it can begin sooner.
        Clock::time_point reached_at{};
        Clock::time_point written_at{};
    };
    bool give(Command::Kind kind, std::string frame, CommandFacts facts = {});
    // The rule's word on a frame about to be written: false when refused
    // (the operator has been told, its sender stopped).
    bool passes_rule(Command& command);
    // Why the rule would refuse command now, if it would.
    std::optional<OperatorMessage> refusal_now(const Command& command) const;
    void pump();
    void write_next();
    void write_head();
    void take_input();
    void check_reply_time();
    void arm_reply_alarm();
    void end_current(bool ok);
    void end_command(const Command& command, bool ok, bool awaited);
    // frame() becomes the command's frame, without its CR.
    void take_frame(const Command& command) { frame_.assign(command.frame, 0, command.frame.size() - 1); }
    void fail_sender(const Command& command);
    bool send_frame(const Command& command);
    // The device's text for the last failure, kept as message().
    QString system_error_text();
    void report_system_error(const QString& detail = {});
    void report_failure(const QString& text, const QString& detail = {});
    void note_written(qint64 bytes);
    void device_gone();
    bool io_failed(const IoResult& result);
    bool valid_channel(int channel, const char* operation);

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
    Awaited* find_awaited(std::uint64_t id);
    Clock::time_point reply_due(const Awaited& awaited) const;
    Awaited* next_to_answer();
    void receive(char byte, Clock::time_point now);
    void forget_timed_out(Clock::time_point now);
    void note_next(Clock::time_point now);
    // Before a command that awaits a reply: replies that came late are taken
    // by the commands that timed out, what is left over from earlier (a
    // doubled reply, noise) is dropped.
    void settle_input();
    void forget_awaited();
    void set_reply(std::string_view bytes);

    snake::Clock& clock_;
    std::unique_ptr<SerialDevice> port_;
    std::uint32_t transferred_ = 0;
    char reply_[kReplySize] = {};
    int reply_length_ = 0;
    std::string frame_;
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
    bool pacing_ = true;
    std::uint64_t skipped_ticks_ = 0;
    std::optional<Clock::time_point> last_reply_skip_;  // a skip that found a reply awaited
    std::optional<Clock::duration> last_round_trip_;
    std::uint64_t bytes_written_ = 0;
    std::deque<Command> queue_;
    std::optional<Current> current_;
    std::unique_ptr<Alarm> reply_alarm_;
    bool pumping_ = false;
    std::uint64_t next_seq_ = 1;
    Watched watched_;
    CommandTag tag_;
    WidthAsk ask_;
    WriteRule write_rule_;
    std::optional<OperatorMessage> told_after_end_;  // a failed write, told once its command has ended
    std::function<void(std::string_view, const CommandFacts&)> written_listener_;
    std::function<void(const CommandTag&, CommandEnd)> end_listener_;
    std::function<void()> gone_hook_;
    PortLister list_ports_ = available_ports;
    AdviceContext advice_context_ = AdviceContext::Windows;
    bool gone_ = false;  // the device went away since the port was opened
    QString port_name_;

public:
    using Tagging = Carrying<CommandTag, &CSnake::tag_>;
    using Asking = Carrying<WidthAsk, &CSnake::ask_>;
};

}  // namespace snake
