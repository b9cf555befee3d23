#pragma once
// The "Pose" window: teaching the robot by hand. One row per servo channel
// (name, enable box, a slider and a box for the pulse width within the
// robot profile's limits, the angle that width means); the sliders start at
// the commanded pose and follow it, and send while they move, no faster than
// the line carries and the servo turns. Below, poses kept as a
// sequence of timed steps that can be reordered, played once, in a loop or
// step by step, and exported to or imported from an sna script.
#include "console/console.h"
#include "pose/pose_player.h"
#include "pose/pose_sender.h"
#include "pose/pose_sequence.h"
#include "station/station.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

namespace snake {

class PoseWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultDurationMs = 1000;

    explicit PoseWindow(Station& station, QWidget* parent = nullptr);
    ~PoseWindow() override;

    struct ChannelRow {
        QLabel* number;
        QLineEdit* name;
        QCheckBox* enabled;
        QSlider* slider;
        QSpinBox* width;
        QLabel* angle;
        QSpinBox* lowest;
        QSpinBox* highest;
    };
    std::array<ChannelRow, kPoseChannels> rows{};

    QSpinBox* duration;
    QPushButton* keep_button;
    QTableWidget* steps_table;
    QPushButton* up_button;
    QPushButton* down_button;
    QPushButton* edit_button;
    QPushButton* delete_button;
    QPushButton* play_button;
    QPushButton* loop_button;
    QPushButton* step_button;
    QPushButton* stop_button;
    QPushButton* export_button;
    QCheckBox* export_loop;
    QPushButton* import_button;
    QLabel* status;

    // Every control the operator uses, for checks that they explain themselves.
    std::vector<QWidget*> controls() const;

    PoseSequence& sequence() { return sequence_; }
    PoseSender& sender() { return sender_; }
    PosePlayer& player() { return player_; }

    // The pose the enabled channels show now, kept as the last step.
    void keep_pose();
    void move_up();
    void move_down();
    void edit_duration();
    void delete_step();
    void play_once();
    void play_loop();
    void step();
    // Stop: the sequence and the sliders' frames not sent yet.
    void stop();
    // Esc: stop() and everything else that moves the robot.
    void stop_everything();
    void export_script();
    void import_script();

    // The selected step, or -1.
    int selected_step() const;
    void select_step(int index);
    // The rows of the table again, from the sequence.
    void refresh_steps();

    // The dialogs, replaceable in tests: a path, or empty to cancel; a new
    // duration, or nothing to cancel.
    std::function<QString()> ask_export_path;
    std::function<QString()> ask_import_path;
    std::function<std::optional<int>(int current_ms)> ask_duration;

    // Showing the window keeps it inside the available area of its screen.
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build_channel_rows(QGridLayout* grid);
    void build_sequence_part(QVBoxLayout* layout);
    void explain_controls();
    // Names and limits from the robot profile.
    void load_settings();
    // Sliders and boxes to the commanded pose, where the hand does not lead.
    void follow_commanded_pose();
    // Shows width in the row without sending it.
    void show_width(int channel, int width);
    // The operator moved a slider or typed a width.
    void hand_moved(int channel, int width);
    void limits_changed(int channel);
    // Brings the steps' widths inside the channels' limits; how many moved.
    int keep_within_limits();
    void show_step_sent(int index);
    void show_playing();

    Station& station_;
    Console& console_;
    // The station's: the window shows and commands them.
    PoseSequence& sequence_;
    PoseSender& sender_;
    PosePlayer& player_;
    bool updating_ = false;  // the window itself changes a control
};

}  // namespace snake
