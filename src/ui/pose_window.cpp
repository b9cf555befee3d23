/*
 * Builds the pose editor: a row of fields for each servo channel above a table of kept steps, with
 * buttons that edit, play, import and export them. A movement by hand goes through hand_moved to
 * the sender, while widths that come from the console or the player go through show_width and are
 * only displayed. The flag updating_ separates the two: it is up while the program itself sets a
 * control, so that the control's signal is not taken for the operator's hand. Limits and names
 * come from the robot profile and are written back to it, and limits_changed applies them to the
 * sliders and the kept steps. The player reads the same sequence the buttons edit, so deleting a
 * step or importing a script stops it first.
 */
#include "ui/pose_window.h"

#include "base/message.h"
#include "base/servo_facts.h"
#include "pose/pose_script.h"
#include "script/script_loader.h"
#include "ui/screen_fit.h"
#include "ui/vcl_style.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <utility>

namespace snake {

namespace {

// The order must match the table's header labels and the cells array in refresh_steps.
// kStepColumns stays last, since its value is the number of columns.
enum StepColumn { kStepNumber, kStepDuration, kStepPose, kStepColumns };

// One decimal, with a plus sign put in front by hand because number formatting writes only the
// minus: 90 gives "+90.0°", -45 gives "-45.0°", and exactly 0 gets no sign.
QString angle_text(int width) {
    const double angle = servo::angle_for_width(width);
    return QStringLiteral("%1%2°").arg(angle > 0 ? QStringLiteral("+") : QString()).arg(angle, 0, 'f', 1);
}

// Channels come out in rising order because the widths are a map keyed by channel: channel 3 at
// 1200 and channel 0 at 1500 read "0:1500  3:1200".
QString pose_text(const PoseStep& step) {
    QStringList parts;
    for (const auto& [channel, width] : step.widths) parts << QStringLiteral("%1:%2").arg(channel).arg(width);
    return parts.join(QStringLiteral("  "));
}

QPushButton* make_button(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

// Starts with the full range a pose may use. For the channel rows limits_changed narrows it
// afterwards: the width box at both ends, the lowest box at its top and the highest box at its
// bottom.
QSpinBox* make_width_box(QWidget* parent, const QString& name) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(kPoseMinWidth, kPoseMaxWidth);
    box->setSingleStep(10);
    box->setAlignment(Qt::AlignRight);
    return box;
}

}  // namespace

PoseWindow::PoseWindow(Station& station, QWidget* parent)
    : QWidget(parent, Qt::Window),
      station_(station),
      console_(station.console()),
      sequence_(station.pose_sequence()),
      sender_(station.pose_sender()),
      player_(station.pose_player()) {
    setWindowTitle(QStringLiteral("Pose"));
    setObjectName(QStringLiteral("PoseWindow"));
    // Only closing the main window ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Set before any child exists: the builders measure text with the children's font metrics to
    // size the angle column and the table rows, and children inherit this font.
    setFont(ui::console_font());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    build_channel_rows(grid);
    layout->addLayout(grid);
    build_sequence_part(layout);
    // Has to follow both builders, because it uses the pointers they fill in.
    explain_controls();

    // Filling the fields fires their change signals. With the flag up, limits_changed only adjusts
    // the ranges and does not write a half-loaded set of limits back to the profile.
    updating_ = true;
    load_settings();
    updating_ = false;
    // The sliders start where the servos were last told to be, and follow
    // whatever else moves them; the names and limits are the robot's.
    follow_commanded_pose();
    console_.add_pose_listener(this, [this] { follow_commanded_pose(); });
    console_.add_profile_listener(this, [this] {
        // limits_changed raises the flag around its own set_profile, so a change made in this
        // window does not reload the fields it came from.
        if (updating_) return;
        updating_ = true;
        load_settings();
        updating_ = false;
        // New limits may have pushed a slider to the edge of its range, so the commanded widths
        // are read again once the new ranges stand.
        follow_commanded_pose();
    });

    // The shortcut belongs to the window, so Esc works whichever of its fields has the focus.
    auto* stop_all = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(stop_all, &QShortcut::activated, this, &PoseWindow::stop_everything);

    // Each callback holds one function, so assigning here replaces what was set before. Both
    // capture this window and must be cleared before it goes, which the destructor does.
    player_.on_step = [this](int index) { show_step_sent(index); };
    player_.on_stopped = [this] { show_playing(); };

    // The questions to the operator are kept in replaceable functions, and the methods that ask
    // depend only on the answer. An empty path, or no value for the duration, means cancelled.
    ask_export_path = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Export the sequence as a script"),
                                            QString(), QString::fromLatin1(kScriptFileFilter));
    };
    ask_import_path = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Import a script as a sequence"), QString(),
                                            QString::fromLatin1(kScriptFileFilter));
    };
    ask_duration = [this](int current) -> std::optional<int> {
        bool ok = false;
        // On cancel getInt returns a number as well, so only ok tells a cancelled dialog from a
        // confirmed one. The bounds are those of the duration field for new steps.
        const int ms =
            QInputDialog::getInt(this, QStringLiteral("Step duration"), QStringLiteral("Duration in ms:"),
                                 current, PoseSequence::kFrameTickMs, PoseSequence::kMaxDurationMs, 10, &ok);
        return ok ? std::optional<int>(ms) : std::nullopt;
    };

    refresh_steps();
    show_playing();
    resize(sizeHint().width(), sizeHint().height());
}

// Nothing that moves the robot goes on without its window.
PoseWindow::~PoseWindow() {
    // The callbacks go first: a stop that reports back must not reach a window that is being
    // destroyed.
    player_.on_step = nullptr;
    player_.on_stopped = nullptr;
    player_.stop();
    sender_.stop();
}

// Row 0 of the grid holds the headings, so channel n sits in row n + 1. The start values are set
// before the signals are connected, so building the rows sends nothing to the robot.
void PoseWindow::build_channel_rows(QGridLayout* grid) {
    // The empty heading stands over the width box, which shares "Pulse width (µs)" with the slider
    // to its left.
    const QString headings[] = {QStringLiteral("Ch"),
                                QStringLiteral("Name"),
                                QStringLiteral("On"),
                                QStringLiteral("Pulse width (µs)"),
                                QString(),
                                QStringLiteral("Angle"),
                                QStringLiteral("Lowest"),
                                QStringLiteral("Highest")};
    for (int column = 0; column < 8; ++column) {
        auto* heading = new QLabel(headings[column], this);
        heading->setObjectName(QStringLiteral("heading%1").arg(column));
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        grid->addWidget(heading, 0, column, column == 3 ? Qt::AlignLeft : Qt::AlignCenter);
    }
    for (int channel = 0; channel < kPoseChannels; ++channel) {
        ChannelRow& row = rows[size_t(channel)];
        const int line = channel + 1;
        row.number = new QLabel(QString::number(channel), this);
        row.number->setObjectName(QStringLiteral("number%1").arg(channel));
        row.number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row.name = new QLineEdit(this);
        row.name->setObjectName(QStringLiteral("name%1").arg(channel));
        row.name->setMaxLength(24);
        row.name->setFixedWidth(96);
        row.enabled = new QCheckBox(this);
        row.enabled->setObjectName(QStringLiteral("enabled%1").arg(channel));
        row.slider = new QSlider(Qt::Horizontal, this);
        row.slider->setObjectName(QStringLiteral("slider%1").arg(channel));
        row.slider->setRange(kPoseMinWidth, kPoseMaxWidth);
        row.slider->setValue(kPoseCentreWidth);
        row.slider->setSingleStep(10);
        row.slider->setPageStep(100);
        row.slider->setMinimumWidth(100);  // narrow panels keep every column in view
        row.width = make_width_box(this, QStringLiteral("width%1").arg(channel));
        row.width->setValue(kPoseCentreWidth);
        row.angle = new QLabel(angle_text(kPoseCentreWidth), this);
        row.angle->setObjectName(QStringLiteral("angle%1").arg(channel));
        row.angle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Room for the longest usual text, so that the column does not change its width while a
        // servo moves.
        row.angle->setMinimumWidth(row.angle->fontMetrics().horizontalAdvance(QStringLiteral("-90.0°")) + 6);
        row.lowest = make_width_box(this, QStringLiteral("lowest%1").arg(channel));
        row.lowest->setValue(kPoseMinWidth);
        row.highest = make_width_box(this, QStringLiteral("highest%1").arg(channel));
        row.highest->setValue(kPoseMaxWidth);

        grid->addWidget(row.number, line, 0);
        grid->addWidget(row.name, line, 1);
        grid->addWidget(row.enabled, line, 2, Qt::AlignCenter);
        grid->addWidget(row.slider, line, 3);
        grid->addWidget(row.width, line, 4);
        grid->addWidget(row.angle, line, 5);
        grid->addWidget(row.lowest, line, 6);
        grid->addWidget(row.highest, line, 7);

        // The slider and the width box show the same value and both end in hand_moved. Without the
        // test, show_width setting one of them would count as a movement by hand and be sent
        // again.
        connect(row.slider, &QSlider::valueChanged, this, [this, channel](int width) {
            if (!updating_) hand_moved(channel, width);
        });
        connect(row.width, &QSpinBox::valueChanged, this, [this, channel](int width) {
            if (!updating_) hand_moved(channel, width);
        });
        // follow_commanded_pose ticks this box too; only a click by the operator may enable or
        // disable the channel.
        connect(row.enabled, &QCheckBox::toggled, this, [this, channel](bool on) {
            if (!updating_) sender_.set_enabled(channel, on);
        });
        // textEdited fires for typing but not for setText, so loading the names from the profile
        // does not write them back.
        connect(row.name, &QLineEdit::textEdited, this, [this, channel](const QString& text) {
            // The names belong to the robot profile.
            if (text.trimmed().isEmpty()) return;
            // The profile is changed as a whole: copy it, alter the one field, hand the copy back.
            // A blank name is turned away above, so the profile keeps the last one that had text.
            RobotProfile profile = console_.profile();
            profile.channels[size_t(channel)].name = text.trimmed();
            console_.set_profile(profile);
        });
        // Connected without the updating_ test, unlike the fields above: the ranges must follow
        // while settings load as well, and limits_changed looks at the flag itself.
        connect(row.lowest, &QSpinBox::valueChanged, this, [this, channel] { limits_changed(channel); });
        connect(row.highest, &QSpinBox::valueChanged, this, [this, channel] { limits_changed(channel); });
    }
    grid->setColumnStretch(3, 1);
}

void PoseWindow::build_sequence_part(QVBoxLayout* layout) {
    auto* keep_row = new QHBoxLayout;
    keep_button = make_button(this, "keep_button", QStringLiteral("Keep pose"));
    duration = new QSpinBox(this);
    duration->setObjectName(QStringLiteral("duration"));
    duration->setRange(PoseSequence::kFrameTickMs, PoseSequence::kMaxDurationMs);
    duration->setSingleStep(50);
    duration->setValue(kDefaultDurationMs);
    duration->setSuffix(QStringLiteral(" ms"));
    duration->setAlignment(Qt::AlignRight);
    auto* for_label = new QLabel(QStringLiteral("for"), this);
    keep_row->addWidget(keep_button);
    keep_row->addWidget(for_label);
    keep_row->addWidget(duration);
    keep_row->addStretch(1);
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("status"));
    keep_row->addWidget(status);
    layout->addLayout(keep_row);

    auto* lower = new QHBoxLayout;
    steps_table = new QTableWidget(0, kStepColumns, this);
    steps_table->setObjectName(QStringLiteral("steps_table"));
    steps_table->setHorizontalHeaderLabels(
        {QStringLiteral("Step"), QStringLiteral("ms"), QStringLiteral("Widths")});
    // Cells cannot be typed into; a double click opens the duration question instead.
    steps_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    steps_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // selected_step reports one row, so no more than one may be selected.
    steps_table->setSelectionMode(QAbstractItemView::SingleSelection);
    steps_table->verticalHeader()->hide();
    steps_table->verticalHeader()->setDefaultSectionSize(steps_table->fontMetrics().height() + 6);
    steps_table->horizontalHeader()->setSectionResizeMode(kStepPose, QHeaderView::Stretch);
    steps_table->setColumnWidth(kStepNumber, 44);
    steps_table->setColumnWidth(kStepDuration, 60);
    steps_table->setMinimumHeight(150);
    lower->addWidget(steps_table, 1);

    auto* buttons = new QGridLayout;
    buttons->setSpacing(4);
    up_button = make_button(this, "up_button", QStringLiteral("Up"));
    down_button = make_button(this, "down_button", QStringLiteral("Down"));
    edit_button = make_button(this, "edit_button", QStringLiteral("Edit duration…"));
    delete_button = make_button(this, "delete_button", QStringLiteral("Delete"));
    play_button = make_button(this, "play_button", QStringLiteral("Play once"));
    loop_button = make_button(this, "loop_button", QStringLiteral("Loop"));
    step_button = make_button(this, "step_button", QStringLiteral("Step"));
    stop_button = make_button(this, "stop_button", QStringLiteral("Stop"));
    export_button = make_button(this, "export_button", QStringLiteral("Export…"));
    export_loop = new QCheckBox(QStringLiteral("as a loop"), this);
    export_loop->setObjectName(QStringLiteral("export_loop"));
    import_button = make_button(this, "import_button", QStringLiteral("Import…"));
    // Editing on the left, playing on the right, files below.
    buttons->addWidget(up_button, 0, 0);
    buttons->addWidget(down_button, 1, 0);
    buttons->addWidget(edit_button, 2, 0);
    buttons->addWidget(delete_button, 3, 0);
    buttons->addWidget(play_button, 0, 1);
    buttons->addWidget(loop_button, 1, 1);
    buttons->addWidget(step_button, 2, 1);
    buttons->addWidget(stop_button, 3, 1);
    // Row 4 holds no button: it is an 8 pixel gap between the step buttons and the file buttons.
    buttons->setRowMinimumHeight(4, 8);
    buttons->addWidget(export_button, 5, 0);
    buttons->addWidget(export_loop, 5, 1);
    buttons->addWidget(import_button, 6, 0);
    // The empty last row takes up spare height, which keeps the buttons together at the top.
    buttons->setRowStretch(7, 1);
    lower->addLayout(buttons);
    layout->addLayout(lower, 1);

    connect(keep_button, &QPushButton::clicked, this, &PoseWindow::keep_pose);
    connect(up_button, &QPushButton::clicked, this, &PoseWindow::move_up);
    connect(down_button, &QPushButton::clicked, this, &PoseWindow::move_down);
    connect(edit_button, &QPushButton::clicked, this, &PoseWindow::edit_duration);
    connect(delete_button, &QPushButton::clicked, this, &PoseWindow::delete_step);
    connect(play_button, &QPushButton::clicked, this, &PoseWindow::play_once);
    connect(loop_button, &QPushButton::clicked, this, &PoseWindow::play_loop);
    connect(step_button, &QPushButton::clicked, this, &PoseWindow::step);
    connect(stop_button, &QPushButton::clicked, this, &PoseWindow::stop);
    connect(export_button, &QPushButton::clicked, this, &PoseWindow::export_script);
    connect(import_button, &QPushButton::clicked, this, &PoseWindow::import_script);
    // The clicked row and column are dropped, since the double click has already selected the row
    // that edit_duration works on.
    connect(steps_table, &QTableWidget::cellDoubleClicked, this, [this] { edit_duration(); });
}

void PoseWindow::explain_controls() {
    // Captioned controls are named by their captions; the fields of the
    // channel table, which have none of their own, by their channel.
    using ui::explain;
    using ui::explain_field;
    for (int channel = 0; channel < kPoseChannels; ++channel) {
        const ChannelRow& row = rows[size_t(channel)];
        explain(row.number, QStringLiteral("Servo channel %1").arg(channel));
        explain_field(row.name, QStringLiteral("Name of channel %1").arg(channel),
                      QStringLiteral("Name of channel %1 (in the robot profile)").arg(channel));
        explain_field(
            row.enabled, QStringLiteral("Enable channel %1").arg(channel),
            QStringLiteral("Ticked: enable channel %1 (SE); unticked: disable it (SD)").arg(channel));
        explain_field(row.slider, QStringLiteral("Pulse width of channel %1").arg(channel),
                      QStringLiteral("Drag: channel %1 follows as fast as the line carries").arg(channel));
        explain_field(row.width, QStringLiteral("Pulse width of channel %1 in µs").arg(channel),
                      QStringLiteral("Pulse width of channel %1 in µs, within its limits").arg(channel));
        explain(row.angle, QStringLiteral("Joint angle the width means: 500 -90°, 1500 0°, 2500 +90°"));
        explain_field(
            row.lowest, QStringLiteral("Lowest width of channel %1").arg(channel),
            QStringLiteral("Lowest pulse width channel %1 may get (in the robot profile)").arg(channel));
        explain_field(
            row.highest, QStringLiteral("Highest width of channel %1").arg(channel),
            QStringLiteral("Highest pulse width channel %1 may get (in the robot profile)").arg(channel));
    }
    explain(keep_button, QStringLiteral("Add the enabled channels' widths as the last step"));
    explain_field(duration, QStringLiteral("Duration of the kept step"),
                  QStringLiteral("How long the kept step lasts, at least 20 ms per channel"));
    explain_field(
        steps_table, QStringLiteral("Pose sequence"),
        QStringLiteral("The steps: number, duration and widths; double click to edit the duration"));
    explain(up_button, QStringLiteral("Move the selected step one place up"));
    explain(down_button, QStringLiteral("Move the selected step one place down"));
    explain(edit_button, QStringLiteral("Change the selected step's duration"));
    explain(delete_button, QStringLiteral("Remove the selected step"));
    explain(play_button, QStringLiteral("Play the steps from the first, once"));
    explain(loop_button, QStringLiteral("Play the steps round and round until Stop"));
    explain(step_button, QStringLiteral("Send the next step's widths now"));
    explain(stop_button, QStringLiteral("Stop playing and sending (Esc stops everything)"));
    explain(export_button, QStringLiteral("Save the steps as an sna script"));
    explain(export_loop, QStringLiteral("Ticked: the script repeats the steps until stopped ($1 … GO 1)"));
    explain(import_button, QStringLiteral("Read an sna script of SW and TIMER rows as the steps"));
    explain(status, QStringLiteral("What the sequence is doing"));
}

// Channel by channel in column order, then the sequence part. The column headings and the "for"
// label are left out. The pointers stay owned by the window.
std::vector<QWidget*> PoseWindow::controls() const {
    std::vector<QWidget*> out;
    for (const ChannelRow& row : rows) {
        out.insert(out.end(), {row.number, row.name, row.enabled, row.slider, row.width, row.angle,
                               row.lowest, row.highest});
    }
    out.insert(out.end(), {duration, keep_button, steps_table, up_button, down_button, edit_button,
                           delete_button, play_button, loop_button, step_button, stop_button, export_button,
                           export_loop, import_button, status});
    return out;
}

// Callers raise updating_ first. Otherwise each field set here would send limits_changed down its
// other branch, which stores limits in the profile and moves servos.
void PoseWindow::load_settings() {
    const RobotProfile& profile = console_.profile();
    for (int channel = 0; channel < kPoseChannels; ++channel) {
        ChannelRow& row = rows[size_t(channel)];
        const ChannelProfile& c = profile.channel(channel);
        // Equal text is left alone because setText would move the cursor to the end.
        if (row.name->text() != c.name) row.name->setText(c.name);
        // Each limit stops at the other: open both before setting them.
        row.lowest->setMaximum(kPoseMaxWidth);
        row.highest->setMinimum(kPoseMinWidth);
        row.highest->setValue(c.highest);
        row.lowest->setValue(c.lowest);
        // Called even though setValue may have done so already: a box that held the right value
        // before emits nothing, and the slider's range would then stay unset.
        limits_changed(channel);
    }
}

void PoseWindow::follow_commanded_pose() {
    const CommandedPose& pose = console_.commanded_pose();
    for (int channel = 0; channel < kPoseChannels; ++channel) {
        ChannelRow& row = rows[size_t(channel)];
        // The old value is put back rather than false, because a caller may have raised the flag
        // already. show_width and limits_changed do the same.
        const bool was_updating = std::exchange(updating_, true);
        // A channel whose state is not known keeps its tick as it is.
        if (const auto on = pose.enabled(channel)) row.enabled->setChecked(*on);
        updating_ = was_updating;
        // A slider under the hand, or ahead of what has gone out, leads.
        const auto width = pose.width(channel);
        // Three reasons to leave the slider alone: no width is known for the channel, the operator
        // is holding the slider, or a width set by hand still waits in the sender. In the last
        // case the older commanded width would pull the slider back.
        if (!width || row.slider->isSliderDown() || sender_.pending_width(channel)) continue;
        if (*width != row.slider->value()) show_width(channel, *width);
    }
}

// Shows a width without sending it. The slider cuts the value to its range, and the box and the
// angle are taken from the slider, so all three agree: with limits 900 to 2100, a width of 2300
// shows as 2100.
void PoseWindow::show_width(int channel, int width) {
    ChannelRow& row = rows[size_t(channel)];
    const bool was_updating = std::exchange(updating_, true);
    row.slider->setValue(width);
    row.width->setValue(row.slider->value());
    row.angle->setText(angle_text(row.slider->value()));
    updating_ = was_updating;
}

// Sends what the slider holds after show_width, not the width passed in, so that a value outside
// the limits goes out cut to them.
void PoseWindow::hand_moved(int channel, int width) {
    // The hand takes over from a playing sequence.
    if (player_.playing()) player_.stop();
    show_width(channel, width);
    sender_.set_width(channel, rows[size_t(channel)].slider->value());
}

// Runs in two ways. While settings load it only fits the ranges and the display. After a change by
// the operator it also stores the limits, corrects the kept steps and moves the servo if it stood
// outside.
void PoseWindow::limits_changed(int channel) {
    ChannelRow& row = rows[size_t(channel)];
    const int lowest = row.lowest->value();
    const int highest = row.highest->value();
    // Each limit stops at the other, so the range is never empty.
    row.lowest->setMaximum(highest);
    row.highest->setMinimum(lowest);
    // Remembered before the range shrinks, to tell at the end whether the servo has to move: a
    // slider at 2000 drops to 1800 when the highest width becomes 1800, and 1800 is then sent.
    const int before = row.slider->value();
    // Shrinking a range can change the value and fire its signal. Left unguarded, that would send
    // the width before the profile holds the new limits.
    const bool was_updating = std::exchange(updating_, true);
    row.slider->setRange(lowest, highest);
    row.width->setRange(lowest, highest);
    updating_ = was_updating;
    // The flag is back to the caller's value here. If it is still up, the limits came from the
    // profile and need no storing.
    if (updating_) {
        show_width(channel, row.slider->value());
        return;
    }
    // The limits belong to the robot profile: every sender keeps to them.
    RobotProfile profile = console_.profile();
    ChannelProfile& c = profile.channels[size_t(channel)];
    if (c.lowest != lowest || c.highest != highest) {
        c.lowest = lowest;
        c.highest = highest;
        // Keeps the profile listener from reloading the fields in the middle of this change.
        updating_ = true;
        console_.set_profile(profile);
        updating_ = false;
    }
    // The limits hold for every width the window sends: kept steps too.
    if (keep_within_limits() > 0) refresh_steps();
    // A servo outside its new limits is brought inside them.
    if (row.slider->value() != before) hand_moved(channel, row.slider->value());
}

// Returns how many widths it changed, not how many steps. With limits of 900 to 2100 on both
// channels, a step of 0:2300 and 1:1500 becomes 0:2100 and 1:1500 and counts as one. The limits
// are read from the boxes, so these must be up to date before the call.
int PoseWindow::keep_within_limits() {
    int changed = 0;
    for (int index = 0; index < sequence_.size(); ++index) {
        std::map<int, int> widths = sequence_.at(index).widths;
        bool step_changed = false;
        for (auto& [channel, width] : widths) {
            // Channels index the rows directly, so a step may only hold channels below
            // kPoseChannels.
            const ChannelRow& row = rows[size_t(channel)];
            const int inside = std::clamp(width, row.lowest->value(), row.highest->value());
            if (inside == width) continue;
            width = inside;
            step_changed = true;
            ++changed;
        }
        // The loop works on a copy, and a step that lies within the limits is not written back.
        if (step_changed) sequence_.set_widths(index, std::move(widths));
    }
    return changed;
}

// Gives -1 when nothing is selected. It looks at the items of the selected cells, which works
// because refresh_steps puts an item in every cell.
int PoseWindow::selected_step() const {
    const QList<QTableWidgetItem*> items = steps_table->selectedItems();
    return items.isEmpty() ? -1 : items.first()->row();
}

// An index outside the table clears the selection, so callers can pass -1 or the size of an empty
// sequence less one without a test of their own.
void PoseWindow::select_step(int index) {
    if (index < 0 || index >= steps_table->rowCount()) {
        steps_table->clearSelection();
        return;
    }
    steps_table->selectRow(index);
    steps_table->scrollToItem(steps_table->item(index, kStepNumber));
}

// Rebuilds the table from the sequence and must follow every change to it. The selection is kept
// by row number, not by step, so callers that move or add a step select the right row afterwards.
void PoseWindow::refresh_steps() {
    const int selected = selected_step();
    steps_table->setRowCount(sequence_.size());
    for (int i = 0; i < sequence_.size(); ++i) {
        const PoseStep& step = sequence_.at(i);
        const QString cells[kStepColumns] = {QString::number(i + 1), QString::number(step.duration_ms),
                                             pose_text(step)};
        for (int column = 0; column < kStepColumns; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            if (column != kStepPose) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes over the new item and deletes the one it replaces.
            steps_table->setItem(i, column, item);
        }
    }
    // If the fifth row was selected and three steps remain, the third is selected; with no steps
    // left this gives -1 and clears the selection.
    select_step(std::min(selected, sequence_.size() - 1));
    show_playing();
}

// Records what the sliders show, for the ticked channels only; a step says nothing about the
// others.
void PoseWindow::keep_pose() {
    PoseStep step;
    step.duration_ms = duration->value();
    for (int channel = 0; channel < kPoseChannels; ++channel) {
        const ChannelRow& row = rows[size_t(channel)];
        if (row.enabled->isChecked()) step.widths[channel] = row.slider->value();
    }
    if (step.widths.empty()) {
        show_message(QStringLiteral("No channel is enabled: tick the channels the pose should hold."));
        return;
    }
    // The step is moved into the sequence and must not be used after this. A negative index means
    // that it was not added.
    const int index = sequence_.add(std::move(step));
    if (index < 0) {
        show_message(QStringLiteral("The sequence is full (%1 steps).").arg(PoseSequence::kMaxSteps));
        return;
    }
    refresh_steps();
    select_step(index);
}

void PoseWindow::move_up() {
    const int index = selected_step();
    // The index goes in unchecked, even the -1 of an empty selection; the table changes only if
    // the sequence reports a move.
    if (!sequence_.move_up(index)) return;
    refresh_steps();
    select_step(index - 1);
}

void PoseWindow::move_down() {
    const int index = selected_step();
    if (!sequence_.move_down(index)) return;
    refresh_steps();
    select_step(index + 1);
}

void PoseWindow::edit_duration() {
    // Read before the question, because a playing sequence goes on moving the selection while the
    // dialog is open. The new duration still goes to the step that was chosen.
    const int index = selected_step();
    if (index < 0) return;
    const std::optional<int> ms = ask_duration(sequence_.at(index).duration_ms);
    if (!ms) return;
    sequence_.set_duration(index, *ms);
    refresh_steps();
    select_step(index);
}

void PoseWindow::delete_step() {
    const int index = selected_step();
    if (index < 0) return;
    // The player reads the sequence as it plays; a step it is about to
    // send must not vanish under it.
    if (player_.playing()) player_.stop();
    sequence_.remove(index);
    refresh_steps();
    // Selects the step that moved into the gap, or the new last one: deleting index 3 of four
    // steps selects index 2. Deleting the only step gives -1.
    select_step(std::min(index, sequence_.size() - 1));
}

void PoseWindow::play_once() {
    if (sequence_.empty()) {
        show_message(QStringLiteral("There are no steps to play: keep a pose first."));
        return;
    }
    // The sender stops first, so that widths set by hand and the steps of the sequence do not go
    // out side by side. play_loop does the same.
    sender_.stop();
    player_.play(false);
    show_playing();
}

void PoseWindow::play_loop() {
    if (sequence_.empty()) {
        show_message(QStringLiteral("There are no steps to play: keep a pose first."));
        return;
    }
    sender_.stop();
    player_.play(true);
    show_playing();
}

// An empty sequence is passed over without a message. The display is not touched here;
// show_step_sent sees to that when the player reports the step.
void PoseWindow::step() {
    if (sequence_.empty()) return;
    player_.step();
}

void PoseWindow::stop() {
    player_.stop();
    sender_.stop();
    show_playing();
}

// The window's own player and sender stop first, then the console stops the rest.
void PoseWindow::stop_everything() {
    stop();
    console_.stop_everything();
}

// The index must be a step of the current sequence. show_width keeps updating_ up, which matters
// here: a slider signal taken for the hand would reach hand_moved and stop the player after its
// first step.
void PoseWindow::show_step_sent(int index) {
    for (const auto& [channel, width] : sequence_.at(index).widths) show_width(channel, width);
    select_step(index);
    show_playing();
}

// Writes the whole status line anew, so any other text put there lasts until the next call. The
// player counts from 0 and the text from 1: current step 2 of 5 reads "step 3 of 5".
void PoseWindow::show_playing() {
    if (player_.playing()) {
        status->setText(QStringLiteral("%1: step %2 of %3")
                            .arg(player_.looping() ? QStringLiteral("Looping") : QStringLiteral("Playing"))
                            .arg(player_.current() + 1)
                            .arg(sequence_.size()));
    } else {
        status->setText(
            QStringLiteral("%1 step%2").arg(sequence_.size()).arg(sequence_.size() == 1 ? "" : "s"));
    }
    // Both paths to the robot, by hand and by playing, count the widths they held back; the line
    // shows the sum and leaves it out at zero.
    const std::uint64_t held = sender_.held_widths() + player_.held_widths();
    if (held > 0) status->setText(status->text() + QStringLiteral(", %1 held at limits").arg(held));
}

void PoseWindow::export_script() {
    const bool loop = export_loop->isChecked();
    // Said before a name is asked for: a sequence that cannot be a script.
    const QString problem = export_problem(sequence_, loop);
    if (!problem.isEmpty()) {
        show_message(problem);
        return;
    }
    QString path = ask_export_path();
    if (path.isEmpty()) return;
    // The "read" dialog shows *.sna first: a name typed without one gets it.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".sna");
    // When the export fails, the status line stays as it was.
    if (!station_.export_pose_script(path, loop)) return;
    status->setText(QStringLiteral("Exported to %1").arg(QFileInfo(path).fileName()));
}

void PoseWindow::import_script() {
    const QString path = ask_import_path();
    if (path.isEmpty()) return;
    // The script is read completely before anything is stopped or replaced, so a cancelled or
    // failed import leaves the sequence and its playing untouched.
    const PoseImport imported = import_sna_file(path);
    if (!imported.ok()) {
        show_message(imported.error);
        return;
    }
    // The player reads this sequence as it plays, so it must stand still before the steps are
    // exchanged.
    stop();
    sequence_ = imported.sequence;
    export_loop->setChecked(imported.loop);
    // A script knows nothing of this robot's limits. Its widths are brought inside them before the
    // table is filled, so the table shows what would be sent.
    const int clamped = keep_within_limits();
    refresh_steps();
    select_step(0);
    // Comes after refresh_steps, which ends in show_playing and would overwrite this text.
    status->setText(QStringLiteral("Imported %1 steps%2")
                        .arg(sequence_.size())
                        .arg(imported.loop ? QStringLiteral(" (a loop)") : QString()));
    if (clamped > 0) {
        // The number counts widths, not steps, and the wording follows it: 1 gives "1 width …
        // was", 3 gives "3 widths … were".
        show_message(
            QStringLiteral("%1 width%2 of %3 lay outside the channels' limits and %4 brought inside them.")
                .arg(clamped)
                .arg(clamped == 1 ? QString() : QStringLiteral("s"))
                .arg(QFileInfo(path).fileName())
                .arg(clamped == 1 ? QStringLiteral("was") : QStringLiteral("were")));
    }
}

void PoseWindow::setVisible(bool visible) {
    // Before the window system has it, so that its frame lands where asked.
    if (visible && !isVisible()) ui::keep_on_screen(this);
    QWidget::setVisible(visible);
}

void PoseWindow::closeEvent(QCloseEvent* event) {
    // Hidden, not gone: the sequence stays for the next time. Nothing that
    // moves the robot goes on unseen.
    stop();
    event->accept();
}

}  // namespace snake
