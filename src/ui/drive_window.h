#pragma once
// The "Drive" window: steering a serpenoid gait live. Modules and the
// family (undulation, sidewinding, rolling; a change while driving passes
// through a straight body), amplitude, phase lag, speed, turn and the pitch
// amplitude as sliders with numbers, Start and Halt, and a readout of what
// was asked against what the body and the line reached. The keys and the
// pad mean the same in every family.
// Keys anywhere in it, shown in one line at its foot: Up/Down speed,
// Left/Right turn, Page Up/Down amplitude, Enter Start, Space Halt, Esc stop
// everything, whichever control has the focus; Modules waits while the
// drive runs. A
// gamepad, when one is there and not switched off, steers the same controls.
// Whatever stops the drive (Halt, Esc, closing, a vanished device), every
// readout says so at once. "Gait" lists the gaits saved by the gait lab;
// choosing one sets its modules, family, amplitudes, lag, speed and turn as
// wishes, which the body reaches through the slew limits like any other
// change.
#include "console/console.h"
#include "drive/drive.h"
#include "station/station.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <vector>

namespace snake {

class Gamepad;

class DriveWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kSpeedKeyStep = 0.05;   // cycles per second
    static constexpr double kTurnKeyStep = 2;       // degrees
    static constexpr double kAmplitudeKeyStep = 5;  // degrees
    static constexpr int kReadoutMs = 250;
    // Rates are counted over at least this long.
    static constexpr double kRateWindowS = 1.0;
    static constexpr const char* kKeysText =
        "Enter start · Space halt · ↑↓ speed · ←→ turn · PgUp/PgDn amplitude · Esc stop all";

    // use_gamepad false: no gamepad is looked for (--gamepad off).
    DriveWindow(Station& station, int modules, bool use_gamepad = true, QWidget* parent = nullptr);
    ~DriveWindow() override;

    // A value with its slider, kept in step with each other.
    struct Setting {
        QLabel* caption;
        QSlider* slider;
        QDoubleSpinBox* number;
        double scale;  // slider units per unit of the number
    };
    QSpinBox* modules;
    QComboBox* gait;    // the saved gaits by name, none chosen at first
    QComboBox* family;  // the families by name, in kGaitFamilies' order
    Setting amplitude{}, lag{}, speed{}, turn{}, pitch{};
    QPushButton* start_button;
    QPushButton* halt_button;
    QLabel* family_readout;
    QLabel* speed_readout;
    QLabel* turn_readout;
    QLabel* ticks_readout;
    QLabel* frames_readout;
    QLabel* skipped_readout;
    QLabel* held_readout;
    QLabel* gamepad_readout;
    QLabel* keys_line;

    std::vector<QWidget*> controls() const;

    Drive& drive() { return drive_; }
    Gamepad* gamepad() { return gamepad_; }

    void start();
    void halt();
    // Esc: the drive and everything else that moves the robot.
    void stop_everything();
    // Steps as the keys take them; values stay inside their ranges.
    void change_speed(double step);
    void change_turn(double step);
    void change_amplitude(double step);
    void set_speed(double cps);
    void set_turn(double deg);
    // As choosing it from the Family list does.
    void set_family(GaitFamily f);
    // The main window's Modules, as it changes: a stopped drive takes it
    // (a number outside 2-9, or a running drive, keeps its own).
    void follow_modules_of(QLineEdit& main_modules);
    // The readout now (its timer refreshes it while the window is shown).
    void refresh_readout();

    void setVisible(bool visible) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The gaits folder's gaits, listed again (the list also is whenever it opens).
    void list_gaits();
    // The saved gait's modules, amplitude, lag, speed (1/period) and turn
    // become the drive's, exactly, the fields showing them. A gait for other
    // modules while the drive runs, or one that cannot be read, changes
    // nothing and is reported by name.
    void choose_gait(const QString& name);
    Setting make_setting(const QString& caption, double lo, double hi, double step, int decimals,
                         const QString& suffix);
    void set_value(Setting& s, double value);
    // The field shows value; no wish changes.
    void show_value(Setting& s, double value);
    // The Family list shows f; no wish changes.
    void show_family(GaitFamily f);
    // The one wish the setting stands for, from its field.
    void apply_setting(const Setting& s);
    bool drive_key(int key);
    // The fields show the drive's wishes, changed elsewhere (the pad).
    void follow_targets();
    void show_running(bool running);

    Console& console_;
    Drive& drive_;                // the station's
    Gamepad* gamepad_ = nullptr;  // the station's, when the window uses one
    bool updating_ = false;
    bool applying_ = false;  // the window itself changes the drive's wishes
    QTimer readout_timer_;
    // The rates' window: the stats at its start, and its start on the line
    // clock (no frame counted in it left the wire before then).
    Drive::Stats last_stats_;
    std::chrono::steady_clock::time_point window_start_;
    double ticks_per_s_ = 0;
    double frames_per_s_ = 0;
};

}  // namespace snake
