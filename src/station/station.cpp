/*
 * Wires the senders to one console and links events to them: a stop from the console ends pose
 * playing and sending, and a lost gamepad halts a running drive. The gamepad is made on first use
 * and steers the drive through callbacks. The save functions turn data into bytes and share one
 * helper, which writes the file and reports a failure.
 */
#include "station/station.h"

#include "base/message.h"
#include "base/safe_file.h"
#include "gamepad/gamepad.h"
#include "pose/pose_script.h"

namespace snake {

// pose_sequence_ is not listed, but it is declared before pose_player_ and so exists when the
// player receives it.
Station::Station(QString port_name, std::unique_ptr<SerialDevice> device, Clock& clock)
    : console_(std::move(port_name), std::move(device), clock),
      profile_keeper_(console_),
      script_runner_(console_),
      wave_gait_(console_),
      sine_gait_(console_),
      drive_(console_),
      pose_sender_(console_),
      pose_player_(console_, pose_sequence_, &pose_sender_) {
    console_.add_stop_listener(&stop_context_, [this] { stop_posing(); });
}

Station::~Station() {
    // The callback captures this, so it is cleared before the members go; a disconnect reported
    // later would otherwise run on a station being destroyed.
    if (gamepad_) gamepad_->set_connection_listener(nullptr);
}

void Station::stop_posing() {
    pose_player_.stop();
    pose_sender_.stop();
}

namespace {

bool saved(const QString& path, const QByteArray& bytes, const QString& what) {
    const QString why = save_operator_file(path, bytes);
    if (why.isEmpty()) return true;
    show_message(QStringLiteral("Cannot save %1 to %2: %3.").arg(what, path, why));
    return false;
}

}  // namespace

bool Station::save_log(const QString& path, const QString& log_text) {
    return saved(path, log_text.toUtf8() + '\n', QStringLiteral("the log"));
}

bool Station::save_sine_table(const QString& path, const SineInputs& table) {
    return saved(path, sine_table_to_json(table), QStringLiteral("the sine table"));
}

bool Station::export_pose_script(const QString& path, bool loop) {
    if (const QString problem = export_problem(pose_sequence_, loop); !problem.isEmpty()) {
        show_message(problem);
        return false;
    }
    return saved(path, export_sna(pose_sequence_, loop).toUtf8(), QStringLiteral("the sequence"));
}

Gamepad& Station::use_gamepad() {
    if (gamepad_) return *gamepad_;
    PadActions actions;
    actions.set_speed = [this](double v) { drive_.set_speed(v); };
    actions.set_turn = [this](double v) { drive_.set_turn(v); };
    // The pad sends a step, not a value: with a target of 30 and a step of 5, the drive is asked
    // for 35.
    actions.change_amplitude = [this](double step) {
        drive_.set_amplitude(drive_.targets().amplitude_deg + step);
    };
    actions.start = [this] { drive_.start(); };
    actions.halt = [this] { drive_.halt(); };
    gamepad_ = std::make_unique<Gamepad>(std::move(actions));
    gamepad_->set_connection_listener([this](bool connected) { gamepad_connected(connected); });
    return *gamepad_;
}

void Station::gamepad_connected(bool connected) {
    // A pad that appears, or one lost while the drive stands still, needs no action.
    if (connected || !drive_.running()) return;
    // The operator's hand is no longer on the sticks: the drive halts (its
    // queued frames go) before they are told.
    drive_.halt();
    show_message(QStringLiteral("The gamepad went away: the drive has halted."));
}

}  // namespace snake
