/*
 * Lets the operator view, edit, load and save a robot profile, with a drawing of each joint's
 * range. show_profile() copies a profile into the fields and edited() builds one back from them,
 * so edits stay in the fields until they are used or saved. Use and Save as first pass the edited
 * profile through the file parser, then hand it to the keeper; Load and the robot list read a file
 * and have the keeper adopt it. A listener on the console's profile refreshes the fields when it
 * changes elsewhere, and the showing_ flag keeps that filling from counting as editing.
 */
#include "ui/profile_window.h"

#include "base/message.h"
#include "profile/profile_file.h"
#include "profile/profile_store.h"
#include "ui/file_dialogs.h"
#include "ui/vcl_style.h"

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace snake {

namespace {

// Qt's file dialogs take the filters in one string separated by two semicolons; the first is the
// one selected at the start.
constexpr const char* kProfileFilter = "Robot profiles (*.json);;All files (*)";

// The arrows move by 10, which suits pulse widths; the trim boxes, made here too, lower the step
// afterwards. Typing can still give any whole number in the range.
QSpinBox* width_box(QWidget* parent, int lowest, int highest) {
    auto* box = new QSpinBox(parent);
    box->setRange(lowest, highest);
    box->setSingleStep(10);
    box->setAlignment(Qt::AlignRight);
    return box;
}

// Auto-default is turned off so that Enter typed in a field cannot press the button where the
// window is part of a dialog.
QPushButton* button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

}  // namespace

ProfilePicture::ProfilePicture(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("picture"));
    setMinimumHeight(100);
}

// update() only queues a repaint, so several changes made in one turn of the event loop are drawn
// once, with the last profile set.
void ProfilePicture::set_profile(const RobotProfile& profile) {
    profile_ = profile;
    update();
}

// Works in two passes: first the channels are turned into a table from joint to channel, then the
// joints are drawn from left to right. The profile is stored by channel, while the drawing needs
// the order along the body.
void ProfilePicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().base());
    // Joints from the head (left) to the tail, on one line.
    std::vector<int> joint_channel(size_t(profile_.modules), -1);
    // Entries left at -1 are joints that no channel drives. If two channels name the same joint,
    // the higher channel replaces the lower and is the one drawn.
    for (int channel = 0; channel < servo::kChannels; ++channel) {
        const auto& joint = profile_.channel(channel).joint;
        // A joint number past the module count is skipped, as it has no place in the table: with 8
        // modules, joint 8 is left out and joint 7 is the last.
        if (joint && *joint < profile_.modules) joint_channel[size_t(*joint)] = channel;
    }
    const int n = profile_.modules;
    // Dividing by n + 1 leaves a full step free at both ends. At a width of 440 with 10 modules
    // the step is 40, so the centres lie at 40, 80 and so on up to 400.
    const double step = double(width()) / (n + 1);
    // A factor under half a step keeps neighbouring circles apart, and the height caps them in a
    // low window. With a step of 40 and a height of 100 the radius is the smaller of 16.8 and 36,
    // so 16.8.
    const double radius = std::min(step * 0.42, height() * 0.36);
    const double y = height() * 0.48;
    p.setPen(QPen(palette().mid().color(), 3));
    // Drawn before the joints so that the circles and ranges lie on top of the body line.
    p.drawLine(QPointF(step * 0.3, y), QPointF(width() - step * 0.3, y));
    for (int joint = 0; joint < n; ++joint) {
        const QPointF centre(step * (joint + 1), y);
        const int channel = joint_channel[size_t(joint)];
        const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
        p.setPen(QPen(palette().text().color(), 1));
        // The previous joint leaves its blue brush set, which would fill this circle; hence the
        // reset in each round.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box);
        // A joint without a channel stays an empty circle, with neither range nor label.
        if (channel < 0) continue;
        const ChannelProfile& c = profile_.channel(channel);
        // Angles turned for the limits as the body sees them: a mirrored
        // servo turns the other way.
        const double a = servo::angle_for_width(c.lowest) * c.direction;
        const double b = servo::angle_for_width(c.highest) * c.direction;
        // 0 degrees points along the body, to the tail (up in Qt's angles is
        // counter-clockwise, as a positive joint angle turns).
        const double start = std::min(a, b);
        // A mirrored servo swaps the two ends, so the smaller angle becomes the start and the span
        // stays positive. Limits at -60 and 45 degrees with direction -1 become 60 and -45: the
        // start is -45 and the span 105.
        const double span = std::abs(b - a);
        QPainterPath range(centre);
        // The path begins at the centre, so the arc is joined to it by a line, and closing the
        // path adds the second edge: a pie slice.
        range.arcTo(box, start, span);
        range.closeSubpath();
        p.setPen(Qt::NoPen);
        // Partly transparent, so the body line and the circle still show through the range.
        p.setBrush(QColor(70, 130, 200, 150));
        p.drawPath(range);
        // The trim is in units of pulse width, so it is added to the centre width before the
        // conversion to an angle. Direction is applied last, as for the limits, so that the mark
        // and the range turn the same way.
        const double trim = servo::angle_for_width(servo::kCentreWidth + c.trim) * c.direction;
        const double rad = trim * M_PI / 180.0;
        p.setPen(QPen(QColor(200, 60, 40), 2));
        // The sine is negated because y grows downwards on the screen. A trim of 30 degrees with
        // radius 20 ends about 17.3 to the right of the centre and 10 above it.
        p.drawLine(centre, centre + QPointF(std::cos(rad) * radius, -std::sin(rad) * radius));
        p.setPen(palette().text().color());
        p.drawText(QRectF(centre.x() - step / 2, centre.y() + radius + 2, step, 16), Qt::AlignCenter,
                   QStringLiteral("%1: %2").arg(channel).arg(c.name));
    }
}

// Order matters here: the widgets must exist before they are connected and explained, and the
// redraw connections are made before the first profile is shown, which is why show_profile() has
// to hold them off. The robot list is filled last.
ProfileWindow::ProfileWindow(Station& station, QWidget* parent)
    : QWidget(parent, Qt::Window), console_(station.console()), keeper_(station.profile_keeper()) {
    setWindowTitle(QStringLiteral("Robot profile"));
    setObjectName(QStringLiteral("ProfileWindow"));
    // Closing this window does not count towards Qt's rule of quitting when the last window
    // closes, and an open one does not keep the application running.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(ui::console_font());

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    robots = new QComboBox(this);
    robots->setObjectName(QStringLiteral("robots"));
    robots->setMinimumWidth(200);
    top->addWidget(new QLabel(QStringLiteral("Robot:"), this));
    top->addWidget(robots, 1);
    load_button = button(this, "load_button", QStringLiteral("Load…"));
    save_as_button = button(this, "save_as_button", QStringLiteral("Save as…"));
    use_button = button(this, "use_button", QStringLiteral("Use and save"));
    top->addWidget(load_button);
    top->addWidget(save_as_button);
    top->addWidget(use_button);
    layout->addLayout(top);
    file_label = new QLabel(this);
    file_label->setObjectName(QStringLiteral("file_label"));
    layout->addWidget(file_label);

    auto* form = new QFormLayout;
    robot_name = new QLineEdit(this);
    robot_name->setObjectName(QStringLiteral("robot_name"));
    robot_name->setMaxLength(64);
    modules = new QSpinBox(this);
    modules->setObjectName(QStringLiteral("modules"));
    modules->setRange(1, RobotProfile::kMaxModules);
    link_length = new QDoubleSpinBox(this);
    link_length->setObjectName(QStringLiteral("link_length"));
    link_length->setRange(1, 10'000);
    link_length->setSuffix(QStringLiteral(" mm"));
    link_mass = new QDoubleSpinBox(this);
    link_mass->setObjectName(QStringLiteral("link_mass"));
    link_mass->setRange(1, 100'000);
    link_mass->setSuffix(QStringLiteral(" g"));
    servo_speed = new QDoubleSpinBox(this);
    servo_speed->setObjectName(QStringLiteral("servo_speed"));
    servo_speed->setRange(1, 10'000);
    servo_speed->setSuffix(QStringLiteral(" °/s"));
    servo_torque = new QDoubleSpinBox(this);
    servo_torque->setObjectName(QStringLiteral("servo_torque"));
    servo_torque->setRange(RobotProfile::kMinServoTorqueNm, RobotProfile::kMaxServoTorqueNm);
    servo_torque->setDecimals(2);
    servo_torque->setSuffix(QStringLiteral(" N m"));
    form->addRow(QStringLiteral("Name"), robot_name);
    form->addRow(QStringLiteral("Modules"), modules);
    form->addRow(QStringLiteral("Link length"), link_length);
    form->addRow(QStringLiteral("Link mass"), link_mass);
    form->addRow(QStringLiteral("Servo speed"), servo_speed);
    // The pairs hold the addresses of the two members, so the loop creates the boxes and stores
    // them there. It must run before the rows below pass those pointers to the form.
    for (auto [box, key] :
         {std::pair{&module_width, "module_width"}, std::pair{&module_height, "module_height"}}) {
        *box = new QDoubleSpinBox(this);
        (*box)->setObjectName(QLatin1String(key));
        (*box)->setRange(RobotProfile::kMinSectionMm, RobotProfile::kMaxSectionMm);
        (*box)->setSuffix(QStringLiteral(" mm"));
    }
    form->addRow(QStringLiteral("Servo torque"), servo_torque);
    form->addRow(QStringLiteral("Module width"), module_width);
    form->addRow(QStringLiteral("Module height"), module_height);
    layout->addLayout(form);

    auto* grid = new QGridLayout;
    const QString headings[] = {QStringLiteral("Ch"),     QStringLiteral("Name"),
                                QStringLiteral("Lowest"), QStringLiteral("Highest"),
                                QStringLiteral("Trim"),   QStringLiteral("Direction"),
                                QStringLiteral("Joint"),  QStringLiteral("Axis")};
    for (int column = 0; column < 8; ++column) grid->addWidget(new QLabel(headings[column], this), 0, column);
    for (int channel = 0; channel < servo::kChannels; ++channel) {
        ChannelRow& row = rows[size_t(channel)];
        row.name = new QLineEdit(this);
        row.name->setObjectName(QStringLiteral("name%1").arg(channel));
        row.name->setMaxLength(64);
        row.lowest = width_box(this, servo::kMinWidth, servo::kMaxWidth);
        row.lowest->setObjectName(QStringLiteral("lowest%1").arg(channel));
        row.highest = width_box(this, servo::kMinWidth, servo::kMaxWidth);
        row.highest->setObjectName(QStringLiteral("highest%1").arg(channel));
        row.trim = width_box(this, -RobotProfile::kMaxTrim, RobotProfile::kMaxTrim);
        row.trim->setObjectName(QStringLiteral("trim%1").arg(channel));
        // Trim is a fine adjustment, so its arrows move by one instead of the 10 set by
        // width_box().
        row.trim->setSingleStep(1);
        row.direction = new QComboBox(this);
        row.direction->setObjectName(QStringLiteral("direction%1").arg(channel));
        // The order of the two items is fixed by show_profile(), which selects by index: 0 for +1
        // and 1 for mirrored. edited() reads the attached number instead, so the caption can
        // change freely.
        row.direction->addItem(QStringLiteral("+1"), 1);
        row.direction->addItem(QStringLiteral("−1 (mirrored)"), -1);
        row.joint = new QSpinBox(this);
        row.joint->setObjectName(QStringLiteral("joint%1").arg(channel));
        row.joint->setRange(-1, RobotProfile::kMaxModules - 1);
        // Qt shows this text in place of the minimum, so -1 reads as "none"; edited() turns it
        // into an empty joint.
        row.joint->setSpecialValueText(QStringLiteral("none"));
        row.axis = new QComboBox(this);
        row.axis->setObjectName(QStringLiteral("axis%1").arg(channel));
        // As with the direction, show_profile() selects by index, so yaw must stay first and pitch
        // second, while edited() reads the attached value.
        row.axis->addItem(QStringLiteral("yaw"), int(JointAxis::Yaw));
        row.axis->addItem(QStringLiteral("pitch"), int(JointAxis::Pitch));
        const int line = channel + 1;
        grid->addWidget(new QLabel(QString::number(channel), this), line, 0);
        grid->addWidget(row.name, line, 1);
        grid->addWidget(row.lowest, line, 2);
        grid->addWidget(row.highest, line, 3);
        grid->addWidget(row.trim, line, 4);
        grid->addWidget(row.direction, line, 5);
        grid->addWidget(row.joint, line, 6);
        grid->addWidget(row.axis, line, 7);
        // Each limit stops at the other, so the range is never empty.
        connect(row.lowest, &QSpinBox::valueChanged, row.highest, &QSpinBox::setMinimum);
        // After the highest is changed to 1800 the lowest cannot be raised past 1800. The two may
        // be equal. show_profile() has to widen both boxes before it loads new limits because of
        // this pair.
        connect(row.highest, &QSpinBox::valueChanged, row.lowest, &QSpinBox::setMaximum);
    }
    layout->addLayout(grid);
    picture = new ProfilePicture(this);
    layout->addWidget(picture, 1);

    // The picture follows the fields as they are edited.
    const auto redraw = [this] {
        // While show_profile() fills the fields they hold a mix of the old and the new profile, so
        // nothing is drawn until it hands over the whole one itself.
        if (!showing_) picture->set_profile(edited());
    };
    // Of the fields for the whole robot only the module count is read by the drawing; the lengths,
    // masses, speed and torque need no redraw.
    for (QSpinBox* box : {modules}) connect(box, &QSpinBox::valueChanged, this, redraw);
    for (const ChannelRow& row : rows) {
        for (QSpinBox* box : {row.lowest, row.highest, row.trim, row.joint})
            connect(box, &QSpinBox::valueChanged, this, redraw);
        connect(row.direction, &QComboBox::currentIndexChanged, this, redraw);
        connect(row.axis, &QComboBox::currentIndexChanged, this, redraw);
        // textEdited comes from typing only, not from setText(), so filling the name from a
        // profile does not reach redraw.
        connect(row.name, &QLineEdit::textEdited, this, redraw);
    }

    connect(use_button, &QPushButton::clicked, this, &ProfileWindow::use_edited);
    connect(save_as_button, &QPushButton::clicked, this, &ProfileWindow::save_as);
    connect(load_button, &QPushButton::clicked, this, &ProfileWindow::load);
    // activated is sent only when the operator picks an entry. fill_robots() clears the list and
    // sets its index from code, and with currentIndexChanged that would start loading profiles.
    connect(robots, &QComboBox::activated, this, [this](int index) {
        const QString chosen = robots->itemData(index).toString();
        // Picking the file already in use does nothing; loading it again would overwrite edits
        // still in the fields.
        if (!chosen.isEmpty() && chosen != path()) switch_to(chosen);
    });

    // In the folder last used for profiles (at first the robots folder),
    // the save dialog proposing the profile's name.
    ask_save_path = [this] {
        // The dialogs are held as functions so that they can be replaced. An empty path means
        // cancelled, and save_as() and load() then change nothing.
        return ui::ask_save_path(this, ui::file_kind::kRobots, QStringLiteral("Save the robot profile as"),
                                 QString::fromLatin1(kProfileFilter), suggested_file_name(), robots_folder());
    };
    ask_load_path = [this] {
        return ui::ask_open_path(this, ui::file_kind::kRobots, QStringLiteral("Load a robot profile"),
                                 QString::fromLatin1(kProfileFilter), robots_folder());
    };

    // Whoever changes the console's profile, it is shown here.
    console_.add_profile_listener(this, [this] { show_profile(console_.profile()); });
    explain_controls();
    // The listener reports later changes; the profile already in the console has to be shown once
    // by hand.
    show_profile(console_.profile());
    fill_robots();
}

// explain_controls() gives a text to each widget in this list, so a new control belongs in both
// places.
std::vector<QWidget*> ProfileWindow::controls() const {
    std::vector<QWidget*> out{robots,       use_button,    save_as_button, load_button, robot_name,
                              modules,      link_length,   link_mass,      servo_speed, servo_torque,
                              module_width, module_height, picture,        file_label};
    for (const ChannelRow& row : rows)
        out.insert(out.end(),
                   {row.name, row.lowest, row.highest, row.trim, row.direction, row.joint, row.axis});
    return out;
}

void ProfileWindow::explain_controls() {
    // Buttons are named by their captions; fields by what they hold.
    using ui::explain;
    using ui::explain_field;
    // The folder is put into the text when this runs, in the constructor, and is not updated
    // later.
    explain_field(robots, QStringLiteral("Robot"),
                  QStringLiteral("The robot profiles in %1; choose one to use it")
                      .arg(QDir::toNativeSeparators(robots_folder())));
    explain(use_button,
            QStringLiteral("Make the edited profile the one every command passes, and save it to its file"));
    explain(save_as_button, QStringLiteral("Save the edited profile as a new file and use it"));
    explain(load_button, QStringLiteral("Read a robot profile file and use it"));
    explain_field(robot_name, QStringLiteral("Name"), QStringLiteral("The robot's name"));
    explain_field(modules, QStringLiteral("Modules"),
                  QStringLiteral("How many modules (joints) the snake has"));
    explain_field(link_length, QStringLiteral("Link length"),
                  QStringLiteral("Length of one link in mm (simulation)"));
    explain_field(link_mass, QStringLiteral("Link mass"),
                  QStringLiteral("Mass of one link in g (simulation)"));
    explain_field(servo_speed, QStringLiteral("Servo speed"),
                  QStringLiteral("How fast a servo turns; sliders and playback never ask for more"));
    explain_field(servo_torque, QStringLiteral("Servo torque"),
                  QStringLiteral("The most torque a servo gives its joint (simulation)"));
    explain_field(module_width, QStringLiteral("Module width"),
                  QStringLiteral("A module's width across the body in mm, where it meets the floor and "
                                 "other links (simulation)"));
    explain_field(module_height, QStringLiteral("Module height"),
                  QStringLiteral("A module's height in mm, where it meets the floor and other links "
                                 "(simulation)"));
    explain_field(
        picture, QStringLiteral("Joints and their ranges"),
        QStringLiteral("Each joint from the head with the range it may turn; red: its trimmed centre"));
    explain_field(file_label, QStringLiteral("Profile file"),
                  QStringLiteral("The file the profile in use is saved to"));
    // The same seven fields repeat in each row, so their names carry the channel number to tell
    // them apart.
    for (int channel = 0; channel < servo::kChannels; ++channel) {
        const ChannelRow& row = rows[size_t(channel)];
        explain_field(row.name, QStringLiteral("Name of channel %1").arg(channel),
                      QStringLiteral("Name of channel %1").arg(channel));
        explain_field(row.lowest, QStringLiteral("Lowest width of channel %1").arg(channel),
                      QStringLiteral("Typed widths below are refused, computed ones held here"));
        explain_field(row.highest, QStringLiteral("Highest width of channel %1").arg(channel),
                      QStringLiteral("Typed widths above are refused, computed ones held here"));
        explain_field(row.trim, QStringLiteral("Trim of channel %1").arg(channel),
                      QStringLiteral("µs added to the centre of gaits and the drive"));
        explain_field(row.direction, QStringLiteral("Direction of channel %1").arg(channel),
                      QStringLiteral("−1: the servo is mounted mirrored; gaits turn it the other way"));
        explain_field(row.joint, QStringLiteral("Joint of channel %1").arg(channel),
                      QStringLiteral("Which joint from the head the channel drives, or none"));
        explain_field(row.axis, QStringLiteral("Axis of channel %1").arg(channel),
                      QStringLiteral("yaw: the joint swings side to side on the floor; pitch: it lifts "
                                     "the body up and down"));
    }
}

// Starts from a default profile and copies in what the fields hold, without checking it;
// edited_is_usable() does that. A profile value that has no field must be taken over from the
// console's profile, like cycle_test, or saving would reset it to its default.
RobotProfile ProfileWindow::edited() const {
    RobotProfile p;
    p.name = robot_name->text().trimmed();
    p.modules = modules->value();
    p.link_length_mm = link_length->value();
    p.link_mass_g = link_mass->value();
    p.servo_speed_deg_s = servo_speed->value();
    p.servo_torque_nm = servo_torque->value();
    p.module_width_mm = module_width->value();
    p.module_height_mm = module_height->value();
    // Not shown here, and kept as it is.
    p.cycle_test = console_.profile().cycle_test;
    for (int channel = 0; channel < servo::kChannels; ++channel) {
        const ChannelRow& row = rows[size_t(channel)];
        ChannelProfile& c = p.channels[size_t(channel)];
        c.name = row.name->text().trimmed();
        c.lowest = row.lowest->value();
        c.highest = row.highest->value();
        c.trim = row.trim->value();
        c.direction = row.direction->currentData().toInt();
        // The box shows "none" as -1, which becomes an empty joint here, so a negative joint
        // number does not enter the profile from the fields.
        c.joint = row.joint->value() >= 0 ? std::optional<int>(row.joint->value()) : std::nullopt;
        c.axis = JointAxis(row.axis->currentData().toInt());
    }
    return p;
}

// Overwrites whatever the operator has typed but not used. The boxes also clamp to their ranges
// and round to their decimals: a link length of 87.654 is shown as 87.65, and edited() then
// returns 87.65.
void ProfileWindow::show_profile(const RobotProfile& p) {
    // Must be set before the first field changes, as each setValue() below may call redraw at
    // once.
    showing_ = true;
    robot_name->setText(p.name);
    modules->setValue(p.modules);
    link_length->setValue(p.link_length_mm);
    link_mass->setValue(p.link_mass_g);
    servo_speed->setValue(p.servo_speed_deg_s);
    servo_torque->setValue(p.servo_torque_nm);
    module_width->setValue(p.module_width_mm);
    module_height->setValue(p.module_height_mm);
    for (int channel = 0; channel < servo::kChannels; ++channel) {
        const ChannelRow& row = rows[size_t(channel)];
        const ChannelProfile& c = p.channel(channel);
        // setText() moves the cursor to the end and clears the undo history, so a name that is
        // already right is left alone.
        if (row.name->text() != c.name) row.name->setText(c.name);
        // Both boxes are opened to the full range first, since the limits shown before would clamp
        // the new ones. With a highest of 1200 on show, a new lowest of 1500 would otherwise stop
        // at 1200.
        row.lowest->setMaximum(servo::kMaxWidth);
        row.highest->setMinimum(servo::kMinWidth);
        row.lowest->setValue(c.lowest);
        row.highest->setValue(c.highest);
        row.trim->setValue(c.trim);
        row.direction->setCurrentIndex(c.direction < 0 ? 1 : 0);
        row.joint->setValue(c.joint ? *c.joint : -1);
        row.axis->setCurrentIndex(c.axis == JointAxis::Pitch ? 1 : 0);
    }
    showing_ = false;
    // Redrawing was held off during the filling, so the picture gets the finished profile here in
    // one go.
    picture->set_profile(p);
    file_label->setText(path().isEmpty() ? QStringLiteral("Not saved to a file")
                                         : QDir::toNativeSeparators(path()));
}

// What the fields make must pass the same checks as a file.
bool ProfileWindow::edited_is_usable(RobotProfile* profile) {
    *profile = edited();
    // Going through JSON and back lets the parser's rules serve for the fields too, with no second
    // set to keep in step. The caller's profile is filled in even when the check fails, so it may
    // be used only after true is returned.
    const ProfileRead check = parse_profile(profile_json(*profile));
    if (check.ok()) return true;
    show_message(QStringLiteral("The edited profile cannot be used: %1: %2").arg(check.field, check.problem));
    return false;
}

// A profile that fails the check never reaches the keeper, and the fields keep the edits for
// correction. There is no refresh here; the profile listener does that when the console's profile
// changes.
void ProfileWindow::use_edited() {
    RobotProfile profile;
    if (!edited_is_usable(&profile)) return;
    keeper_.use(profile);
}

// Uses the name as it is typed now, even if it has not been saved yet.
QString ProfileWindow::suggested_file_name() const { return profile_file_name(robot_name->text()); }

void ProfileWindow::save_as() {
    QString path = ask_save_path();
    if (path.isEmpty()) return;
    // Only a name with no ending at all gets one: "viper" becomes "viper.json", while "viper.v2"
    // already counts as having the ending "v2" and is left as typed.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".json");
    RobotProfile profile;
    // Checked before the keeper is called, so fields that do not make a usable profile write no
    // file.
    if (!edited_is_usable(&profile)) return;
    // When saving fails the method stops here, leaving the fields and the list as they were.
    if (!keeper_.save_as(profile, path)) return;
    // Needed for the file label too, which takes its text from the path now in use; the list below
    // then gains the new file.
    show_profile(console_.profile());
    fill_robots();
}

void ProfileWindow::load() {
    const QString path = ask_load_path();
    if (!path.isEmpty()) switch_to(path);
}

// Shared by the Load button and the robot list. The file is read in full before anything changes,
// so one that cannot be read leaves the current profile and the edits in place.
bool ProfileWindow::switch_to(const QString& path) {
    const ProfileRead read = load_profile(path);
    if (!read.ok()) {
        show_message(read.message(path));
        // Picking from the list has already moved its selection to the file that failed; filling
        // it again returns the selection to the file in use.
        fill_robots();
        return false;
    }
    // The keeper must have the new profile and path first, as the two calls below read them back
    // from the console and path().
    keeper_.adopt(*read.profile, path);
    show_profile(console_.profile());
    fill_robots();
    // Unknown fields do not stop a profile from being used. The warning comes last, when the
    // window already shows the new profile.
    if (const QString warning = read.unknown_fields_warning(path); !warning.isEmpty()) show_message(warning);
    return true;
}

// Rebuilds the list from the folder, sorted by name, with the absolute path as each entry's data.
// That path is what picking an entry loads and what the current file is matched against.
void ProfileWindow::fill_robots() {
    robots->clear();
    const QDir folder(robots_folder());
    for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        robots->addItem(file.completeBaseName(), file.absoluteFilePath());
    // Made absolute like the entries, since findData() compares the texts: a relative path would
    // not match the same file.
    const QString current = QFileInfo(path()).absoluteFilePath();
    // A profile loaded from another folder, or one whose file has since gone, is not among the
    // entries and is added at the end, so that the list can still show what is in use.
    if (!path().isEmpty() && robots->findData(current) < 0)
        robots->addItem(QFileInfo(current).completeBaseName(), current);
    // With no file in use, -1 leaves the list without a selection instead of pointing at the first
    // robot.
    robots->setCurrentIndex(path().isEmpty() ? -1 : robots->findData(current));
}

// show() and hide() both come through here, so this one override catches each way of opening the
// window. The list is read again only on the change from hidden to visible.
void ProfileWindow::setVisible(bool visible) {
    if (visible && !isVisible()) fill_robots();  // files may have come or gone
    QWidget::setVisible(visible);
}

}  // namespace snake
