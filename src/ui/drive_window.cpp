/*
 * Builds the panel that steers the drive and keeps its fields, the drive's wishes and the gait
 * shown as chosen in step. A setting moved by slider, number box or key goes through set_value,
 * which shows it and then hands that one wish to the drive. Wishes changed elsewhere, as by the
 * gamepad, come back through the targets listener to follow_targets, which shows them and sends
 * nothing. Two flags cut the loops: updating_ while the fields are written, applying_ while the
 * drive is. A chosen gait reaches the drive as one set of exact targets. A timer renews the
 * readout while the drive runs.
 */
#include "ui/drive_window.h"

#include "base/message.h"
#include "gait_library/gait_preset.h"
#include "gamepad/gamepad.h"
#include "link/wire_clock.h"
#include "ui/screen_fit.h"
#include "ui/vcl_style.h"

#include <QAbstractSpinBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace snake {

namespace {

// Accessible name = caption; what it does goes to the description and the
// tooltip.
using ui::explain_field;

QString number(double v, int decimals) { return QString::number(v, 'f', decimals); }

// A list that reads the gaits folder again each time it opens, so that a
// gait the lab saved meanwhile is there.
class GaitList final : public QComboBox {
public:
    // before_opening must be callable, as showPopup runs it unchecked; it refills this same list.
    GaitList(QWidget* parent, std::function<void()> before_opening)
        : QComboBox(parent), before_opening_(std::move(before_opening)) {}
    // The refill comes before the base class opens the list, so the popup is laid out with the
    // entries just read.
    void showPopup() override {
        before_opening_();
        QComboBox::showPopup();
    }

private:
    std::function<void()> before_opening_;
};

// What a saved gait does, for its entry's tooltip.
QString gait_summary(const GaitRead& read) {
    // A gait that cannot be read still gets its entry; its tooltip then says why.
    if (!read.ok()) return read.message();
    const GaitPreset& g = *read.gait;
    // Each arg fills the lowest numbered marker left, so the family, given eighth, lands in %8
    // near the start of the text. The period is turned into a rate: 2 s reads as 0.5 cycles/s.
    // Only sidewinding fills %9, with its pitch amplitude; the other families leave it empty.
    return QStringLiteral(
               "%1 modules, %8, amplitude %2°, lag %3°, %4 cycles/s, turn %5°%9; measured %6 body "
               "lengths per cycle on the robot '%7'")
        .arg(g.modules)
        .arg(g.amplitude_deg, 0, 'g', 4)
        .arg(g.lag_deg, 0, 'g', 4)
        .arg(1 / g.period_s, 0, 'g', 3)
        .arg(g.turn_deg, 0, 'g', 4)
        .arg(g.speed_bl_per_cycle, 0, 'f', 3)
        .arg(g.robot)
        .arg(family_text(g.family))
        .arg(g.family == GaitFamily::Sidewinding
                 ? QStringLiteral(", pitch amplitude %1°").arg(g.pitch_amplitude_deg, 0, 'g', 4)
                 : QString());
}

}  // namespace

// The order matters: the fields exist before the listeners that write to them, the starting values
// go to the drive before its targets listener is set, and the event filter goes on once every
// control it covers has been made.
DriveWindow::DriveWindow(Station& station, int module_count, bool use_gamepad, QWidget* parent)
    : QWidget(parent, Qt::Window), console_(station.console()), drive_(station.drive()) {
    setWindowTitle(QStringLiteral("Drive"));
    setObjectName(QStringLiteral("DriveWindow"));
    // This window does not count when Qt decides whether the last window has closed and the
    // program should end.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(ui::console_font());
    // The window itself can take the focus, so keyPressEvent also gets the keys when no control
    // has it.
    setFocusPolicy(Qt::StrongFocus);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);

    auto* modules_caption = new QLabel(QStringLiteral("Modules"), this);
    modules = new QSpinBox(this);
    modules->setRange(Drive::kMinModules, Drive::kMaxModules);
    modules->setValue(std::clamp(module_count, Drive::kMinModules, Drive::kMaxModules));
    modules_caption->setBuddy(modules);
    grid->addWidget(modules_caption, 0, 0);
    grid->addWidget(modules, 0, 2);
    // The family on a row of its own under Modules, read as the gait's kind
    // before the saved gaits and the wave's settings.
    auto* family_caption = new QLabel(QStringLiteral("Family"), this);
    family = new QComboBox(this);
    // The entries stand in the order of kGaitFamilies, so an index in the list is an index in that
    // array; the activated handler and show_family both rely on it.
    for (GaitFamily f : kGaitFamilies) family->addItem(family_text(f));
    family_caption->setBuddy(family);
    grid->addWidget(family_caption, 1, 0);
    grid->addWidget(family, 1, 1, 1, 2);
    explain_field(family, QStringLiteral("Family"),
                  QStringLiteral("The gait: undulation (side to side, steered by the turn's offset), "
                                 "sidewinding (a lifting wave behind the sideways one: the body travels "
                                 "across itself, steered by swinging wider toward one end) or rolling (an "
                                 "arc rolling over its side, steered by the turn's offset); a change while "
                                 "driving passes through a straight body (Alt+Down opens the list)"));
    explain_field(modules, QStringLiteral("Modules"),
                  QStringLiteral("How many modules the drive moves, head first (2-9): set while the drive is "
                                 "stopped, Start prepares their servos"));

    auto* gait_caption = new QLabel(QStringLiteral("Gait"), this);
    gait = new GaitList(this, [this] { list_gaits(); });
    gait->setPlaceholderText(QStringLiteral("(none chosen)"));
    gait_caption->setBuddy(gait);
    grid->addWidget(gait_caption, 2, 0);
    grid->addWidget(gait, 2, 1, 1, 2);
    explain_field(
        gait, QStringLiteral("Gait"),
        QStringLiteral("A gait saved by the gait lab (snake-gait-lab --save-gait): choosing one sets "
                       "its modules, amplitude, phase lag, speed and turn, which the body reaches "
                       "through the slew limits; the modules change only while the drive is stopped"));
    // activated comes only from the operator's choice, not from setCurrentIndex, so refilling the
    // list or clearing its choice never loads a gait.
    connect(gait, &QComboBox::activated, this, [this](int index) { choose_gait(gait->itemText(index)); });

    using R = DriveRanges;
    amplitude = make_setting(QStringLiteral("Amplitude"), R::kMinAmplitude, R::kMaxAmplitude, 1, 0,
                             QStringLiteral("°"));
    lag = make_setting(QStringLiteral("Phase lag"), R::kMinLag, R::kMaxLag, 1, 0, QStringLiteral("°"));
    speed = make_setting(QStringLiteral("Speed"), R::kMinSpeed, R::kMaxSpeed, kSpeedKeyStep, 2,
                         QStringLiteral(" cycles/s"));
    turn = make_setting(QStringLiteral("Turn"), R::kMinTurn, R::kMaxTurn, 1, 0, QStringLiteral("°"));
    pitch = make_setting(QStringLiteral("Pitch amplitude"), R::kMinPitchAmplitude, R::kMaxPitchAmplitude, 1,
                         0, QStringLiteral("°"));
    // Rows 0 to 2 hold Modules, Family and Gait.
    int row = 3;
    for (Setting* s : {&amplitude, &lag, &speed, &turn, &pitch}) {
        // The slider counts in whole steps of the last decimal shown, so at scale 100 a position
        // of 35 means 0.35. The handler captures the address of the member, which apply_setting
        // compares to tell the settings apart. While show_value writes both controls, updating_
        // keeps their signals from coming back here.
        connect(s->slider, &QSlider::valueChanged, this, [this, s](int v) {
            if (!updating_) set_value(*s, v / s->scale);
        });
        connect(s->number, &QDoubleSpinBox::valueChanged, this, [this, s](double v) {
            if (!updating_) set_value(*s, v);
        });
        grid->addWidget(s->caption, row, 0);
        grid->addWidget(s->slider, row, 1);
        grid->addWidget(s->number, row, 2);
        ++row;
    }
    explain_field(amplitude.slider, QStringLiteral("Amplitude"),
                  QStringLiteral("How far each side-to-side joint swings either side, in degrees; rolling's "
                                 "arc bends the lifting joints as far (Page Up/Page Down: ±5°)"));
    explain_field(amplitude.number, QStringLiteral("Amplitude"), amplitude.slider->toolTip());
    explain_field(lag.slider, QStringLiteral("Phase lag"),
                  QStringLiteral("How far each module trails the one before it, in degrees"));
    explain_field(lag.number, QStringLiteral("Phase lag"), lag.slider->toolTip());
    explain_field(speed.slider, QStringLiteral("Speed"),
                  QStringLiteral("Wave cycles per second; negative runs the wave the other way (Up/Down: "
                                 "±0.05)"));
    explain_field(speed.number, QStringLiteral("Speed"), speed.slider->toolTip());
    explain_field(
        turn.slider, QStringLiteral("Turn"),
        QStringLiteral("Steering, in degrees: undulation and rolling add it to every side-to-side "
                       "joint (positive turns right), sidewinding swings wider toward the head (positive) or "
                       "the tail, at ±60° half as wide again there (Left/Right: ∓2°)"));
    explain_field(turn.number, QStringLiteral("Turn"), turn.slider->toolTip());
    explain_field(pitch.slider, QStringLiteral("Pitch amplitude"),
                  QStringLiteral("How far sidewinding's lifting wave raises and lowers each lifting joint "
                                 "either side, in degrees (the undulation lifts nothing; rolling lifts with "
                                 "the amplitude)"));
    explain_field(pitch.number, QStringLiteral("Pitch amplitude"), pitch.slider->toolTip());
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    start_button = new QPushButton(QStringLiteral("Start"), this);
    halt_button = new QPushButton(QStringLiteral("Halt"), this);
    for (QPushButton* b : {start_button, halt_button}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    explain_field(
        start_button, QStringLiteral("Start"),
        QStringLiteral("Servos on, then the family chosen from a straight body, the amplitudes ramping in "
                       "over a second (Enter)"));
    explain_field(halt_button, QStringLiteral("Halt"),
                  QStringLiteral("Stop the drive at once and hold the pose: no more frames (Space)"));
    layout->addLayout(buttons);

    auto* readout = new QGroupBox(QStringLiteral("Readout"), this);
    auto* readout_layout = new QVBoxLayout(readout);
    const auto readout_label = [&](const QString& tip) {
        auto* label = new QLabel(readout);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);  // the keys stay the drive's
        label->setToolTip(tip);
        label->setAccessibleDescription(tip);
        readout_layout->addWidget(label);
        return label;
    };
    family_readout =
        readout_label(QStringLiteral("The family asked for and the one the body moves in: a change passes "
                                     "through a straight body"));
    speed_readout = readout_label(QStringLiteral("Speed asked for and speed reached through the slew limit"));
    turn_readout = readout_label(QStringLiteral("Turn asked for and turn reached through the slew limit"));
    ticks_readout = readout_label(QStringLiteral("Ticks per second: the line decides how many"));
    frames_readout = readout_label(QStringLiteral("Frames sent per second against what the line carries"));
    skipped_readout =
        readout_label(QStringLiteral("Ticks that found the line still busy with other frames, since Start"));
    held_readout = readout_label(QStringLiteral(
        "Widths held at a channel's limit since the console started, whoever sent them (the drive, "
        "gaits, scripts, poses)"));
    gamepad_readout = readout_label(QStringLiteral("The gamepad in use, if any"));
    layout->addWidget(readout);
    keys_line = new QLabel(QString::fromUtf8(kKeysText), this);
    keys_line->setWordWrap(false);
    keys_line->setAccessibleName(keys_line->text());
    const QString keys_help = QStringLiteral(
        "The drive's keys, whichever control has the focus: type a number into its box, open the "
        "family or gait list with Alt+Down");
    keys_line->setToolTip(keys_help);
    keys_line->setAccessibleDescription(keys_help);
    layout->addWidget(keys_line);

    connect(start_button, &QPushButton::clicked, this, &DriveWindow::start);
    connect(halt_button, &QPushButton::clicked, this, &DriveWindow::halt);
    connect(modules, &QSpinBox::valueChanged, this, [this](int n) { drive_.set_modules(n); });
    connect(family, &QComboBox::activated, this, [this](int index) {
        // The index is checked before it is used on the array, since a list can report -1 for no
        // entry.
        if (index >= 0 && index < int(std::size(kGaitFamilies))) set_family(kGaitFamilies[index]);
    });
    // The spin box got its value before its signal was connected, so the first count is handed to
    // the drive here.
    drive_.set_modules(modules->value());
    // The buttons follow what the drive reports and not the clicks, so a stop that comes from
    // elsewhere also frees Start and Modules.
    drive_.set_running_listener([this](bool running) { show_running(running); });

    // Escape works wherever the focus is inside this window, and it stops every sender through the
    // console, not the drive alone.
    auto* stop_all =
        new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(stop_all, &QShortcut::activated, this, &DriveWindow::stop_everything);
    // The drive's keys mean the same whichever control has the focus: Space
    // on a focused Start button must halt, not start.
    for (QWidget* w : controls()) w->installEventFilter(this);

    list_gaits();
    // Default targets are written to the fields and the drive alike, so both start from the same
    // values whatever the drive held before.
    const DriveTargets start_with;
    set_value(amplitude, start_with.amplitude_deg);
    set_value(lag, start_with.lag_deg);
    set_value(speed, start_with.speed_cps);
    set_value(turn, start_with.turn_deg);
    set_value(pitch, start_with.pitch_amplitude_deg);
    set_family(start_with.family);
    // The station's pad steers the drive; the fields follow whatever
    // changed its wishes.
    if (use_gamepad) gamepad_ = &station.use_gamepad();
    // Changes this window makes itself are left out: follow_targets would write the fields over
    // again and clear the gait in the middle of them.
    drive_.set_targets_listener([this] {
        if (!applying_) follow_targets();
    });
    // The timer is only set up here; show_running starts and stops it with the drive.
    readout_timer_.setInterval(kReadoutMs);
    connect(&readout_timer_, &QTimer::timeout, this, &DriveWindow::refresh_readout);
    show_running(false);
    refresh_readout();
    resize(std::max(420, sizeHint().width()), sizeHint().height());
}

// The drive belongs to the station and outlives this window. Both listeners go first, because they
// capture this and halt() would otherwise report the stop to a window that is being destroyed.
DriveWindow::~DriveWindow() {
    drive_.set_running_listener(nullptr);
    drive_.set_targets_listener(nullptr);
    drive_.halt();  // nothing that moves the robot goes on without its window
}

// Uses show_value and not set_value, so nothing is sent back: a wish of 32.4 shown as 32 in a
// field without decimals stays 32.4 in the drive.
void DriveWindow::follow_targets() {
    const DriveTargets& t = drive_.targets();
    show_value(amplitude, t.amplitude_deg);
    show_value(lag, t.lag_deg);
    show_value(speed, t.speed_cps);
    show_value(turn, t.turn_deg);
    show_value(pitch, t.pitch_amplitude_deg);
    show_family(t.family);
    // The drive no longer runs the gait chosen as it was saved.
    gait->setCurrentIndex(-1);
    refresh_readout();
}

// f must be one of kGaitFamilies. Setting the index does not emit activated, so the drive is not
// told from here.
void DriveWindow::show_family(GaitFamily f) {
    const auto at = std::ranges::find(kGaitFamilies, f);
    family->setCurrentIndex(int(at - std::begin(kGaitFamilies)));
}

// Serves the operator's choice and the starting value. It shows the family, passes on that wish
// alone and clears the gait, whose saved family may no longer be the one asked for.
void DriveWindow::set_family(GaitFamily f) {
    show_family(f);
    applying_ = true;
    drive_.set_family(f);
    applying_ = false;
    gait->setCurrentIndex(-1);
    refresh_readout();
}

// Makes the slider and number box of one setting without connecting or placing them. A slider
// holds integers only, so limits and steps are multiplied by 10 to the power of decimals: a step
// of 0.05 with two decimals gives a single step of 5 and a page step of 50. Rounding is needed
// because such products can fall just short of the whole number; 0.29 * 100 would be cut to 28.
DriveWindow::Setting DriveWindow::make_setting(const QString& caption, double lo, double hi, double step,
                                               int decimals, const QString& suffix) {
    Setting s;
    s.scale = std::pow(10.0, decimals);
    s.caption = new QLabel(caption, this);
    s.slider = new QSlider(Qt::Horizontal, this);
    s.slider->setRange(int(std::lround(lo * s.scale)), int(std::lround(hi * s.scale)));
    s.slider->setSingleStep(int(std::lround(step * s.scale)));
    s.slider->setPageStep(int(std::lround(step * s.scale * 10)));
    s.number = new QDoubleSpinBox(this);
    s.number->setRange(lo, hi);
    s.number->setDecimals(decimals);
    s.number->setSingleStep(step);
    s.number->setSuffix(suffix);
    s.caption->setBuddy(s.number);
    return s;
}

// Writes both controls without telling the drive. The value is held within the field's range
// first, so slider and number agree at the ends. Without updating_ each setValue would emit
// valueChanged and run set_value for a change nobody made.
void DriveWindow::show_value(Setting& s, double value) {
    value = std::clamp(value, s.number->minimum(), s.number->maximum());
    updating_ = true;
    s.number->setValue(value);
    s.slider->setValue(int(std::lround(value * s.scale)));
    updating_ = false;
}

// Shows first and applies second, because apply_setting reads the number box: the drive gets the
// value as limited and rounded there, exactly what the operator sees.
void DriveWindow::set_value(Setting& s, double value) {
    show_value(s, value);
    apply_setting(s);
}

void DriveWindow::apply_setting(const Setting& s) {
    // Only the wish that changed: a gait's exact values stay where the
    // fields show them rounded.
    const double v = s.number->value();
    applying_ = true;
    // The setting is recognised by its address, so s must be one of the window's own members; a
    // copy would match none and reach no setter.
    if (&s == &amplitude) drive_.set_amplitude(v);
    if (&s == &lag) drive_.set_lag(v);
    if (&s == &speed) drive_.set_speed(v);
    if (&s == &turn) drive_.set_turn(v);
    if (&s == &pitch) drive_.set_pitch_amplitude(v);
    applying_ = false;
    // The drive no longer runs the gait chosen as it was saved.
    gait->setCurrentIndex(-1);
    refresh_readout();  // "asked" follows the fields at once, running or not
}

// Reads every saved gait again for its tooltip. The choice is kept by name, since positions shift
// when gaits come or go; if the name is no longer there, findText gives -1 and nothing is chosen.
void DriveWindow::list_gaits() {
    const QString chosen = gait->currentText();
    gait->clear();
    for (const QString& name : saved_gait_names()) {
        gait->addItem(name);
        gait->setItemData(gait->count() - 1, gait_summary(load_gait(name)), Qt::ToolTipRole);
    }
    gait->setCurrentIndex(gait->findText(chosen));
}

// Everything that can refuse the gait comes before the first change, so a refusal leaves the drive
// and its fields as they were and only clears the choice.
void DriveWindow::choose_gait(const QString& name) {
    const GaitRead read = load_gait(name);
    if (!read.ok()) {
        show_message(read.message() + QStringLiteral(" The drive's values stay."));
        gait->setCurrentIndex(-1);
        return;
    }
    const GaitPreset& saved = *read.gait;
    // The modules first: a running drive keeps its channels, and the gait
    // for another length of body would not crawl as the lab measured.
    // The reader keeps the modules within the drive's 2-9.
    if (saved.modules != modules->value()) {
        if (drive_.running()) {
            gait->setCurrentIndex(-1);
            show_message(QStringLiteral("The gait \"%1\" is for %2 modules and the drive runs %3: Halt, then "
                                        "choose it again.")
                             .arg(name)
                             .arg(saved.modules)
                             .arg(modules->value()));
            return;
        }
        // Setting the box also tells the drive, through the box's valueChanged connection, so the
        // new count is in place before the gait's targets.
        modules->setValue(saved.modules);
    }
    // Wishes, never the body: the slew limits bring them in.
    const DriveTargets t = gait_targets(saved);
    // The fields are only shown here, and the drive then gets t whole. Going through set_value
    // would send the rounded figures, so a saved amplitude of 32.4 would be driven as 32.
    show_value(amplitude, t.amplitude_deg);
    show_value(lag, t.lag_deg);
    show_value(speed, t.speed_cps);
    show_value(turn, t.turn_deg);
    show_value(pitch, t.pitch_amplitude_deg);
    show_family(t.family);
    applying_ = true;
    drive_.set_targets(t);
    applying_ = false;
    // Chosen again last, when nothing that follows clears it; the name stays until a setting or
    // the family changes.
    gait->setCurrentIndex(gait->findText(name));
    refresh_readout();
}

// Follows each keystroke in the main window's field, from the next change on; the text already
// there is not read. Text that is no number, or a count outside the box's range, is passed over:
// with 2 to 9, typing 12 gives 1 and then 12, and neither is taken. A change made while the drive
// runs is not caught up after it stops.
void DriveWindow::follow_modules_of(QLineEdit& main_modules) {
    connect(&main_modules, &QLineEdit::textChanged, this, [this](const QString& text) {
        bool ok = false;
        const int count = text.trimmed().toInt(&ok);
        if (!ok || drive_.running() || count < modules->minimum() || count > modules->maximum()) return;
        modules->setValue(count);
    });
}

// The controls that get the event filter. One left out would keep keys such as Up or Space for
// itself when it has the focus.
std::vector<QWidget*> DriveWindow::controls() const {
    std::vector<QWidget*> out{modules, family, gait};
    for (const Setting* s : {&amplitude, &lag, &speed, &turn, &pitch}) {
        out.push_back(s->slider);
        out.push_back(s->number);
    }
    out.push_back(start_button);
    out.push_back(halt_button);
    return out;
}

// The readout is renewed whatever start() did, so it shows the state the drive is really in.
void DriveWindow::start() {
    drive_.start();
    refresh_readout();
}

void DriveWindow::halt() {
    drive_.halt();
    refresh_readout();
}

void DriveWindow::stop_everything() { console_.stop_everything(); }

// Steps count from the value asked for, not from the one reached through the slew limits, so quick
// presses add up. At the end of the range show_value holds the value and further presses change
// nothing.
void DriveWindow::change_speed(double step) { set_speed(speed.number->value() + step); }
void DriveWindow::change_turn(double step) { set_turn(turn.number->value() + step); }
void DriveWindow::change_amplitude(double step) { set_value(amplitude, amplitude.number->value() + step); }
// Rounded to the number's places, so that steps never drift (0.05 * 3).
void DriveWindow::set_speed(double cps) { set_value(speed, std::round(cps * speed.scale) / speed.scale); }
// Turn has no decimals, so its scale is 1 and 12.4 becomes 12.
void DriveWindow::set_turn(double deg) { set_value(turn, std::round(deg * turn.scale) / turn.scale); }

// Returns true when the key was one of the drive's, which tells both callers to consume it; false
// leaves it to the control or the base class.
bool DriveWindow::drive_key(int key) {
    switch (key) {
    case Qt::Key_Up: change_speed(kSpeedKeyStep); return true;
    case Qt::Key_Down: change_speed(-kSpeedKeyStep); return true;
    case Qt::Key_Left: change_turn(-kTurnKeyStep); return true;
    case Qt::Key_Right: change_turn(kTurnKeyStep); return true;
    case Qt::Key_PageUp: change_amplitude(kAmplitudeKeyStep); return true;
    case Qt::Key_PageDown: change_amplitude(-kAmplitudeKeyStep); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: start(); return true;
    case Qt::Key_Space: halt(); return true;
    default: return false;
    }
}

bool DriveWindow::eventFilter(QObject* watched, QEvent* event) {
    // The drive's keys mean the same whichever control has the focus, a
    // number box or the gait list included, as the keys' line says: the
    // operator steering never changes Modules or the gait by accident.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The filter runs before the control sees the key, and returning true keeps it away from
        // there. The keypad's own flag is masked out so that its Enter and arrows count too. With
        // Shift, Ctrl or Alt held the key goes on to the control, which is how Alt+Down still
        // opens a list.
        if (!(key->modifiers() & ~Qt::KeypadModifier) && drive_key(key->key())) return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Gets the keys pressed while the window itself has the focus, under the same modifier rule as the
// filter.
void DriveWindow::keyPressEvent(QKeyEvent* event) {
    if (!(event->modifiers() & ~Qt::KeypadModifier) && drive_key(event->key())) return event->accept();
    QWidget::keyPressEvent(event);
}

// Called by the drive's running listener, and once by the constructor for the first state.
void DriveWindow::show_running(bool running) {
    start_button->setEnabled(!running);
    // The channels a start prepared are the ones the drive moves: Modules
    // waits for the drive to stop.
    modules->setEnabled(!running);
    halt_button->setEnabled(running);
    ticks_per_s_ = frames_per_s_ = 0;
    if (running) {
        // A start measures its rates afresh: counts from zero, time from now, so neither the last
        // run nor the pause before this one enters the first figure.
        last_stats_ = {};
        window_start_ = std::chrono::steady_clock::now();
        readout_timer_.start();
    } else {
        readout_timer_.stop();
    }
    refresh_readout();  // whatever stopped it, the readout says so now
}

// Reads the drive, the line and the fields and changes none of them, so it may be called at any
// time, running or not.
void DriveWindow::refresh_readout() {
    const bool running = drive_.running();
    const QString stopped = QStringLiteral("stopped");
    const DriveMotion& m = drive_.motion();
    // Asked: the fields as they stand.
    const QString asked_speed = number(speed.number->value(), 2);
    const QString asked_turn = number(turn.number->value(), 0);
    const QString asked_family = family_text(drive_.targets().family);
    // A change of family has a phase in which the one asked for and the one moving differ; only
    // then are both named.
    if (!running)
        family_readout->setText(QStringLiteral("Family: %1, %2").arg(asked_family, stopped));
    else if (m.changing_family())
        family_readout->setText(QStringLiteral("Family: asked %1, %2 coming to rest first")
                                    .arg(asked_family, family_text(m.family())));
    else
        family_readout->setText(QStringLiteral("Family: %1").arg(asked_family));
    speed_readout->setText(
        running
            ? QStringLiteral("Speed: asked %1, reached %2 cycles/s").arg(asked_speed, number(m.speed(), 2))
            : QStringLiteral("Speed: asked %1 cycles/s, %2").arg(asked_speed, stopped));
    turn_readout->setText(
        running ? QStringLiteral("Turn: asked %1°, reached %2°").arg(asked_turn, number(m.turn(), 1))
                : QStringLiteral("Turn: asked %1°, %2").arg(asked_turn, stopped));
    // The window ends when the last frame counted in it has left the wire,
    // and the next starts there: no window holds more frames than the line
    // carried in it.
    const Drive::Stats& s = drive_.stats();
    // Counts below the remembered ones mean the drive began counting again, and the difference
    // would then be no rate, so no window is closed.
    if (running && s.ticks >= last_stats_.ticks) {
        const auto end = std::max(std::chrono::steady_clock::now(), console_.link().line_free_at());
        const double seconds = std::chrono::duration<double>(end - window_start_).count();
        // Until the window is long enough the last rates stay on show; a very short one would make
        // them jump with each single frame.
        if (seconds >= kRateWindowS) {
            ticks_per_s_ = double(s.ticks - last_stats_.ticks) / seconds;
            // If 50 frames were counted in 1 s and the last leaves the wire 20 ms from now, the
            // window is 1.02 s and the rate 49.0, not 50.
            frames_per_s_ = double(s.frames - last_stats_.frames) / seconds;
            // Counts and end time move on together, so each frame falls in one window and no time
            // between two windows is lost.
            last_stats_ = s;
            window_start_ = end;
        }
    }
    // Worked out from the baud rate each time, so it follows a change of speed on the line and is
    // shown while stopped too.
    const double line_frames = wire::width_frames_per_second(console_.link().baud());
    const QString state = running ? QString() : QStringLiteral(", ") + stopped;
    ticks_readout->setText(
        QStringLiteral("Ticks per second: %1%2").arg(number(running ? ticks_per_s_ : 0, 1), state));
    frames_readout->setText(QStringLiteral("Frames per second: %1 of %2 the line carries%3")
                                .arg(number(running ? frames_per_s_ : 0, 1), number(line_frames, 1), state));
    // Why, on a line of its own, when the controller's replies hold the line.
    const QString waiting = running ? console_.line_wait_text() : QString();
    skipped_readout->setText(QStringLiteral("Skipped ticks: %1%2%3")
                                 .arg(s.skipped)
                                 .arg(state)
                                 .arg(waiting.isEmpty() ? QString() : QStringLiteral("\n") + waiting));
    held_readout->setText(QStringLiteral("Widths held at limits: %1").arg(console_.held_widths()));
    QString pad = QStringLiteral("Gamepad: off");
    // The order sorts out the cases: no gamepad asked for leaves "off", one that cannot be used
    // gives its error, and only then does it matter whether a pad is connected.
    if (gamepad_ && !gamepad_->available())
        pad = QStringLiteral("Gamepad: unavailable (%1)").arg(gamepad_->error());
    else if (gamepad_ && gamepad_->connected())
        pad = QStringLiteral("Gamepad: %1").arg(gamepad_->name());
    else if (gamepad_)
        pad = QStringLiteral("Gamepad: none connected");
    gamepad_readout->setText(pad);
}

void DriveWindow::setVisible(bool visible) {
    // Only the step from hidden to shown may move the window; showing it again while open leaves
    // it where the operator put it.
    if (visible && !isVisible()) ui::keep_on_screen(this);
    QWidget::setVisible(visible);
}

// Closing a Qt widget by default only hides it, so the destructor's halt cannot be relied on and
// the drive is stopped here as well.
void DriveWindow::closeEvent(QCloseEvent* event) {
    // Nothing that moves the robot goes on unseen.
    drive_.halt();
    event->accept();
}

}  // namespace snake
