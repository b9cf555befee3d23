#pragma once
// The "Robot profile" window: the robot the console drives, edited, saved,
// saved as, loaded and switched; with a picture of the snake's joints and
// the ranges they may turn. What it shows is the console's profile; "Use and
// save" makes the edited one the console's, and the keeper saves it.
#include "console/console.h"
#include "profile/robot_profile.h"
#include "station/station.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

#include <array>
#include <functional>

namespace snake {

// The joints from the head, each a circle with the range it may turn (from
// its lowest to its highest width, mirrored for a mirrored servo) and a mark
// at its trimmed centre.
class ProfilePicture final : public QWidget {
public:
    explicit ProfilePicture(QWidget* parent = nullptr);
    void set_profile(const RobotProfile& profile);
    QSize sizeHint() const override { return {560, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RobotProfile profile_;
};

class ProfileWindow final : public QWidget {
    Q_OBJECT
public:
    explicit ProfileWindow(Station& station, QWidget* parent = nullptr);

    struct ChannelRow {
        QLineEdit* name;
        QSpinBox* lowest;
        QSpinBox* highest;
        QSpinBox* trim;
        QComboBox* direction;
        QSpinBox* joint;  // -1: no joint
        QComboBox* axis;  // yaw or pitch
    };
    std::array<ChannelRow, servo::kChannels> rows{};
    QLineEdit* robot_name;
    QSpinBox* modules;
    QDoubleSpinBox* link_length;
    QDoubleSpinBox* link_mass;
    QDoubleSpinBox* servo_speed;
    QDoubleSpinBox* servo_torque;
    QDoubleSpinBox* module_width;
    QDoubleSpinBox* module_height;
    QComboBox* robots;
    QPushButton* use_button;
    QPushButton* save_as_button;
    QPushButton* load_button;
    ProfilePicture* picture;
    QLabel* file_label;

    // The profile as the fields show it.
    RobotProfile edited() const;
    const QString& path() const { return keeper_.path(); }
    std::vector<QWidget*> controls() const;

    // Makes the edited profile the console's and saves it.
    void use_edited();
    // Saves the edited profile under a new name and uses it from then on.
    void save_as();
    // Reads a profile file and uses it; a bad file changes nothing.
    void load();
    // Uses the profile at path (from the robots list); false if it is bad.
    bool switch_to(const QString& path);

    // The file name "Save as…" proposes: the edited profile's name.
    QString suggested_file_name() const;
    // The dialogs, replaceable in tests: a path, or empty to cancel.
    std::function<QString()> ask_save_path;
    std::function<QString()> ask_load_path;

    void setVisible(bool visible) override;

private:
    void show_profile(const RobotProfile& profile);
    bool edited_is_usable(RobotProfile* profile);
    void fill_robots();
    void explain_controls();

    Console& console_;
    ProfileKeeper& keeper_;
    bool showing_ = false;  // the window fills its own fields
};

}  // namespace snake
