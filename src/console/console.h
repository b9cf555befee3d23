#pragma once
// The console's one context: the link to the controller, the feedback and
// connection flags, the log, the loaded script, the wave gaits' tick counter
// and the three tick timers (script, wave gait, sine gait). The program
// creates one and hands it by reference to the windows, the script runner and
// the gaits; a test builds its own.
#include "base/message.h"
#include "base/tick_timer.h"
#include "console/line_recording.h"
#include "console/log_window.h"
#include "console/script_program.h"
#include "link/csnake.h"
#include "profile/commanded_pose.h"
#include "profile/robot_profile.h"

#include <QPointer>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace snake {

struct WidthSent {
    bool ok = false;         // sent, and the link reported no failure
    bool refused = false;    // outside the limits: the operator was told, nothing sent
    bool held = false;       // a limit held it
    bool unchanged = false;  // the frame would have carried the width given as unchanged: not sent
    int width = 0;           // the width the frame carried
};

class Console {
public:
    static constexpr int kScriptIntervalMs = 300;
    static constexpr int kWaveIntervalMs = 200;
    static constexpr int kSineIntervalMs = 100;

    // The line, its recording and the tick timers run on clock: the steady
    // clock in the program, a virtual one where a simulation runs the
    // console faster than real time.
    explicit Console(QString port_name = default_port_name(), std::unique_ptr<SerialDevice> device = nullptr,
                     Clock& clock = steady_clock());
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    Clock& clock() const { return clock_; }
    CSnake& link() { return link_; }
    const CSnake& link() const { return link_; }

    bool feedback() const { return feedback_; }
    // The last connection action was "Disconnect" (true at start).
    bool disconnected() const { return disconnected_; }

    // Where the log goes; nullptr gives a log that shows nothing.
    void set_log_window(LogWindow* window);
    // Lines a sender's tick logged are handed on first, so that whatever
    // is written through it comes after them.
    LogWindow& log() {
        hand_on_held_lines();
        return *log_;
    }

    ScriptProgram& script() { return script_; }
    const ScriptProgram& script() const { return script_; }
    // The loaded file's lines and the rows they became.
    ScriptListing& script_listing() { return script_listing_; }
    const ScriptListing& script_listing() const { return script_listing_; }

    // The wave gaits' tick counter, shared by Dr and Pa and never reset by them.
    std::int32_t gait_tick() const { return gait_tick_; }
    void set_gait_tick(std::int32_t tick) { gait_tick_ = tick; }

    TickTimer& script_timer() { return script_timer_; }
    TickTimer& wave_timer() { return wave_timer_; }
    TickTimer& sine_timer() { return sine_timer_; }

    // Opens the port. The console counts as connected whatever the outcome:
    // a failure has been shown to the operator.
    bool connect_port();
    // Opens port_name quietly: connected when it opened (as connect_port),
    // otherwise nothing is said and the console stays disconnected.
    bool try_connect(const QString& port_name);
    // Stops the wave gait, the script run and the sine gait, discards what
    // has not gone out, then closes the port.
    void disconnect_port();

    // Esc: stops the three timers, whatever else moves the robot (see
    // add_stop_listener), and discards what has not gone out. Sends nothing:
    // whether the servos go limp is the operator's choice.
    void stop_everything();
    // Senders beside the timers (the pose window's) stop with Esc and
    // Disconnect too, for as long as context lives.
    void add_stop_listener(const QObject* context, std::function<void()> stop);

    // The line paces every sender (see CSnake::busy).
    bool line_busy() const { return link_.busy(); }
    Clock::time_point next_free_slot() const { return link_.next_free_slot(); }
    void count_skipped(std::uint64_t ticks = 1) { link_.count_skipped(ticks); }
    // While ticks are held back by replies the controller takes long to
    // send: their last round trip; nothing otherwise.
    std::optional<std::chrono::milliseconds> reply_wait() const;
    // The same in words: "waiting for replies, round trip 412 ms", or empty.
    QString line_wait_text() const;

    // Commands given while a Sender lives belong to it, and the lines they
    // log reach the log window together when it ends. When one fails, stop
    // runs before the operator is told and its other commands still queued
    // are dropped. Commands given inside a tick belong to that tick's timer.
    class Sender {
    public:
        Sender(Console& console, const void* who, std::function<void()> stop);
        ~Sender();
        Sender(const Sender&) = delete;
        Sender& operator=(const Sender&) = delete;

    private:
        Console& console_;
        CommandTag previous_;
    };
    void set_line_pacing(bool on) { link_.set_pacing(on); }
    // The recording of the line (off until started).
    LineRecording& recording() { return recording_; }

    // Told when the console connects, disconnects, or the device goes away
    // (the connection then has been ended already).
    enum class ConnectionEvent { Connected, Disconnected, DeviceGone };
    void set_connection_listener(std::function<void(ConnectionEvent)> listener) {
        connection_listener_ = std::move(listener);
    }

    // Ticks skipped by every paced sender (the three timers, the drive)
    // since the console started: one count, whoever skipped.
    std::uint64_t skipped_ticks() const { return link_.skipped_ticks(); }

    // Gives one command to the line; when it ends, its frame (Debug ticked)
    // and its reply (when it waited for one) are logged, in this order and
    // whatever the outcome. A command refused before it built a frame (a
    // channel outside 0..9), or dropped before it was written (Esc), sent
    // nothing and logs nothing. True unless it failed or was refused already.
    // A width outside the robot profile's limits is refused here as typed,
    // whoever asks (see send_width).
    template <typename... Params>
    bool dispatch(bool (CSnake::*command)(Params...), std::type_identity_t<Params>... args) {
        if (const auto why = refusal(command, args...)) {
            show_message(*why);
            return false;
        }
        const CSnake::Tagging tagging(link_, sender_tag(true));
        return (link_.*command)(args...);
    }
    // As dispatch, for a script row: a refusal names the row's line, also
    // when the profile changed while the row's command was queued.
    template <typename... Params>
    bool dispatch_from(const QString& where, bool (CSnake::*command)(Params...),
                       std::type_identity_t<Params>... args) {
        const CSnake::Asking asking(link_, WidthAsk{WidthSource::Script, std::nullopt, where});
        return dispatch(command, args...);
    }
    // A command that is not logged (the gaits' preparation of the servos);
    // the profile and the commanded pose see it all the same.
    template <typename... Params>
    bool send_unlogged(bool (CSnake::*command)(Params...), std::type_identity_t<Params>... args) {
        if (const auto why = refusal(command, args...)) {
            show_message(*why);
            return false;
        }
        const CSnake::Tagging tagging(link_, sender_tag(false));
        return (link_.*command)(args...);
    }
    // A script row's command: as dispatch, but a command the robot profile
    // refuses ends the run at that row before the operator is told, and the
    // message names where (the row's line). The outcome says which happened.
    enum class RowSent { Sent, Failed, Refused };
    template <typename... Params>
    RowSent dispatch_row(const QString& where, bool (CSnake::*command)(Params...),
                         std::type_identity_t<Params>... args) {
        if (const auto why = refusal(command, args...)) {
            refuse_row(*why, where);
            return RowSent::Refused;
        }
        return dispatch_from(where, command, args...) ? RowSent::Sent : RowSent::Failed;
    }

    // Why the robot profile refuses a command as the operator or a script
    // asked for it, or nothing when it may go.
    std::optional<QString> refusal(bool (CSnake::*command)(int, int), int first, int second) const;
    std::optional<QString> refusal(bool (CSnake::*command)(int), int width) const;
    std::optional<QString> refusal(bool (CSnake::*command)()) const;

    // The robot in use; windows that show it are told when it changes.
    const RobotProfile& profile() const { return profile_; }
    void set_profile(RobotProfile profile);
    void add_profile_listener(const QObject* context, std::function<void()> changed);
    // The last width and enable state anything sent, per channel; listeners
    // hear of every frame that changed it.
    const CommandedPose& commanded_pose() const { return commanded_; }
    void add_pose_listener(const QObject* context, std::function<void()> changed);
    // Every sender of a width to one channel goes through here: source says
    // what the profile does with it. where, for a refused script row, names
    // its line.
    WidthSent send_width(int channel, int width, WidthSource source, const QString& where = {});
    // How a width goes beside its source: where names a refused script
    // row's line; logged or not (a gait's preparation is not); nothing is
    // sent when the frame would carry unchanged again (a drive sends only
    // what changed).
    struct WidthOptions {
        QString where;
        bool logged = true;
        std::optional<int> unchanged;
    };
    WidthSent send_width(int channel, int width, WidthSource source, const WidthOptions& options);
    // SG as typed: refused unless inside every joint channel's limits.
    bool send_all_widths(int width);
    // Computed and pose widths held at a limit since the console started.
    std::uint64_t held_widths() const { return held_widths_; }

    // A line shown only with Debug ticked: a frame sent, a script's control word.
    void log_debug(std::string_view line);
    // As log_debug, in turn after the commands given before it.
    void log_in_turn(std::string_view line);
    // A reply of the controller on one line of its own: bytes 128-255 as
    // Latin-1, control characters visibly as \xHH, so that a reply can
    // never look like a frame that was sent.
    void log_reply(std::string_view reply);

    // The feedback button: switches the controller's replies on or off.
    // Feedback is the operator's choice and outlives the connection: the
    // caption, this flag and the link's awaiting always agree, and every
    // open with feedback on sends "FE" again, so that a controller that was
    // reset or replaced answers as the caption says.
    void toggle_feedback();

private:
    void refuse_row(const QString& why, const QString& where);
    // The profile's rule as a frame is written (see CSnake::set_write_rule).
    std::optional<OperatorMessage> rule_at_write(CommandFacts& facts, const WidthAsk& ask) const;
    void note_sent(const CommandFacts& facts);
    void command_ended(const CommandTag& tag);
    CommandTag sender_tag(bool logged);
    // The three timers and the stop listeners.
    void stop_moving();
    void device_gone();
    // Sends "FE" and logs its reply, as the feedback button does.
    void send_feedback_on();

    struct NoLogWindow final : LogWindow {
        bool debug_ticked() const override { return false; }
        void append_line(const QString&) override {}
        void clear_log() override {}
        void set_feedback_caption(const QString&) override {}
        void show_disconnected() override {}
        void show_connected() override {}
    };

    Clock& clock_;
    CSnake link_;
    bool feedback_ = false;
    bool disconnected_ = true;
    void log_line(QString line);
    void hand_on_held_lines();

    NoLogWindow no_log_;
    // While a Sender lives: the lines its commands logged, not yet handed on.
    int senders_in_scope_ = 0;
    QStringList held_lines_;
    LogWindow* log_ = &no_log_;
    ScriptProgram script_{};
    ScriptListing script_listing_;
    std::int32_t gait_tick_ = 0;
    TickTimer script_timer_{kScriptIntervalMs, clock_};
    TickTimer wave_timer_{kWaveIntervalMs, clock_};
    TickTimer sine_timer_{kSineIntervalMs, clock_};
    LineRecording recording_;
    std::function<void(ConnectionEvent)> connection_listener_;
    std::vector<std::pair<QPointer<const QObject>, std::function<void()>>> stop_listeners_;
    RobotProfile profile_;
    CommandedPose commanded_;
    std::uint64_t held_widths_ = 0;
    CommandTag sender_;  // the Sender in scope, if any
    std::vector<std::pair<QPointer<const QObject>, std::function<void()>>> profile_listeners_;
    std::vector<std::pair<QPointer<const QObject>, std::function<void()>>> pose_listeners_;
};

}  // namespace snake
