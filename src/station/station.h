#pragma once
// The operator station: the one owner of the console context (the line, the
// flags, the log, the script, the timers, the profile and the commanded
// pose), of every sender (the wave gaits, the script's runner, the sine
// gait, the drive and its gamepad, the pose sender and player) and of the
// profile keeper. The windows show and command it, the headless runs and
// the gait lab build one of their own; each hands it on by reference.
// Esc, Disconnect and a vanished device stop every sender it owns.
#include "console/console.h"
#include "drive/drive.h"
#include "gait/sine_gait.h"
#include "gait/sine_presets.h"
#include "gait/wave_gait.h"
#include "pose/pose_player.h"
#include "pose/pose_sender.h"
#include "pose/pose_sequence.h"
#include "script/script_runner.h"
#include "station/profile_keeper.h"

#include <QObject>
#include <QString>

#include <memory>

namespace snake {

class Gamepad;

class Station {
public:
    // The line runs on clock: the steady clock in the program, a virtual one
    // where the lab runs the console faster than real time.
    explicit Station(QString port_name = default_port_name(), std::unique_ptr<SerialDevice> device = nullptr,
                     Clock& clock = steady_clock());
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    Console& console() { return console_; }
    const Console& console() const { return console_; }
    ScriptRunner& script_runner() { return script_runner_; }
    WaveGait& wave_gait() { return wave_gait_; }
    SineGait& sine_gait() { return sine_gait_; }
    Drive& drive() { return drive_; }
    PoseSequence& pose_sequence() { return pose_sequence_; }
    PoseSender& pose_sender() { return pose_sender_; }
    PosePlayer& pose_player() { return pose_player_; }
    ProfileKeeper& profile_keeper() { return profile_keeper_; }

    // The gamepad that steers the drive, looked for from the first call on.
    // A pad that goes away while the drive runs halts it, and the operator
    // is told.
    Gamepad& use_gamepad();

    // The operator's saves. Each writes the file whole or leaves the old one,
    // refuses at once a name that is not a file, and tells the operator why
    // it failed; true when saved.
    bool save_log(const QString& path, const QString& log_text);
    bool save_sine_table(const QString& path, const SineInputs& table);
    // The pose sequence as a script (checked first: it must fit a script).
    bool export_pose_script(const QString& path, bool loop);

    // The pose sequence stops playing and the sliders' sender drops what
    // waits (Esc, Disconnect, closing the Pose window).
    void stop_posing();

private:
    void gamepad_connected(bool connected);

    Console console_;
    ProfileKeeper profile_keeper_;
    ScriptRunner script_runner_;
    WaveGait wave_gait_;
    SineGait sine_gait_;
    Drive drive_;
    PoseSequence pose_sequence_;
    PoseSender pose_sender_;
    PosePlayer pose_player_;
    std::unique_ptr<Gamepad> gamepad_;
    QObject stop_context_;  // ends the stop listener with the station
};

}  // namespace snake
