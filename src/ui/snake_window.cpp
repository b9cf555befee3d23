#include "ui/snake_window.h"

#include "base/int_text.h"
#include "base/message.h"
#include "script/script_loader.h"
#include "ui/screen_fit.h"
#include "ui/sinfo_window.h"
#include "ui/vcl_style.h"

#include <QEvent>
#include <QFileDialog>
#include <QShortcut>
#include <QTextDocument>

#include <optional>

namespace snake {

namespace {

// The one text for SG, SW, YT and Sin when a number field cannot be read; it does not say which
// field was wrong.
const QString kInvalidInteger = QStringLiteral(" Ungültiger Integer-Wert");

// Empty when the text is not an integer. It checks no range, so a caller that needs one tests the
// value itself, as SIN_butClick does.
std::optional<int> edit_integer(const QLineEdit* edit) { return text_to_int(edit->text()); }

}  // namespace

// The order of the calls matters: explain_controls and wire_events use the pointers that
// create_controls fills in, and FormCreate comes last because it hands this window to the console,
// whose log calls need Memo1, DBox and FEBut.
TForm1::TForm1(Station& station, TForm2& form2, QWidget* parent)
    : QWidget(parent),
      console_(station.console()),
      form2_(form2),
      script_runner_(station.script_runner()),
      wave_gait_(station.wave_gait()) {
    setWindowTitle(QStringLiteral("SnakeForm"));
    // Set before the controls are created: they inherit this font, and make_control measures each
    // label's text with it to find the label's width.
    setFont(ui::console_font());
    // The last two numbers are the outer size; less the frame of 8 by 34 they leave a client area
    // of 751 by 577, in which the positions below are given.
    ui::place_window(this, 312, 122, 759, 611);
    create_controls();
    explain_controls();
    wire_events();
    FormCreate();
}

// The position is corrected only on the change from hidden to visible, so a further show() on an
// open window does not move it from where the operator put it.
void TForm1::setVisible(bool visible) {
    // Before the window system has it, so that its frame lands where asked.
    if (visible && !isVisible()) ui::keep_on_screen(this);
    QWidget::setVisible(visible);
}

void TForm1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || focus_shown_) return;
    focus_shown_ = true;
    // Activation is no keyboard focus change, so styles would hide the
    // frame until the first Tab; the window says there was one. Queued: the
    // activation gives the window its focus, and clears that, after this event.
    QMetaObject::invokeMethod(
        this,
        [this] {
            setAttribute(Qt::WA_KeyboardFocusChange);
            if (QWidget* focused = focusWidget()) focused->update();
        },
        Qt::QueuedConnection);
}

// Withdraws only if the console still logs here; a log window registered later by someone else
// stays in force.
TForm1::~TForm1() {
    if (&console_.log() == this) console_.set_log_window(nullptr);
}

void TForm1::create_controls() {
    // Every control but the two labels joins controls_, in creation (tab) order.
    auto add = [this](auto* control) {
        controls_.push_back(control);
        return control;
    };
    using ui::make_control;
    Label1 = make_control<QLabel>(this, "Label1", 272, 368, 44, 13, QStringLiteral("PW (dez)"));
    Label2 = make_control<QLabel>(this, "Label2", 232, 448, 40, 13, QStringLiteral("Modules"));
    Memo1 = add(make_control<QPlainTextEdit>(this, "Memo1", 400, 32, 337, 481, QStringLiteral("Memo1")));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setMaximumBlockCount(kDefaultLogLines);
    log_follow_ = new ui::LogFollow(Memo1);
    Button1 = add(make_control<QPushButton>(this, "Button1", 624, 544, 75, 25, QStringLiteral("Connect")));
    FEBut = add(make_control<QPushButton>(this, "FEBut", 568, 544, 41, 25, QStringLiteral("FE")));
    SOBut = add(make_control<QPushButton>(this, "SOBut", 24, 15, 33, 25, QStringLiteral("SO")));
    SFBut = add(make_control<QPushButton>(this, "SFBut", 24, 50, 33, 25, QStringLiteral("SF")));

    ChGroup = add(make_control<QGroupBox>(this, "ChGroup", 248, 8, 145, 345));
    for (int i = 0; i < 10; ++i) {
        // Ten rows share the group's height below its (empty) caption line.
        auto* item = new QRadioButton(ChGroup);
        item->setGeometry(8, 12 + i * 33, 129, 20);
        channel_group_.addButton(item, i);
        channel_items_[i] = item;
    }
    channel_group_.setExclusive(true);

    SEBut = add(make_control<QPushButton>(this, "SEBut", 24, 85, 33, 25, QStringLiteral("SE")));
    SDBut = add(make_control<QPushButton>(this, "SDBut", 24, 120, 33, 25, QStringLiteral("SD")));
    SCBut = add(make_control<QPushButton>(this, "SCBut", 24, 155, 33, 25, QStringLiteral("SC")));
    Edit1 = add(make_control<QLineEdit>(this, "Edit1", 328, 360, 65, 21, QStringLiteral("512")));
    SGBut = add(make_control<QPushButton>(this, "SGBut", 24, 190, 33, 25, QStringLiteral("SG")));
    SWBut = add(make_control<QPushButton>(this, "SWBut", 24, 225, 33, 25, QStringLiteral("SW")));
    DBox = add(make_control<QCheckBox>(this, "DBox", 8, 552, 65, 17, QStringLiteral("Debug")));
    DBox->setChecked(true);
    StaticText1 = add(make_control<QLabel>(this, "StaticText1", 80, 23, 56, 17, QStringLiteral("Servos ON")));
    StaticText2 =
        add(make_control<QLabel>(this, "StaticText2", 80, 55, 60, 17, QStringLiteral("Servos OFF")));
    StaticText3 =
        add(make_control<QLabel>(this, "StaticText3", 80, 90, 68, 17, QStringLiteral("Servo Enable")));
    StaticText4 =
        add(make_control<QLabel>(this, "StaticText4", 80, 125, 70, 17, QStringLiteral("Servo Disable")));
    StaticText5 = add(
        make_control<QLabel>(this, "StaticText5", 80, 160, 100, 17, QStringLiteral("Set all servos center")));
    StaticText6 = add(make_control<QLabel>(this, "StaticText6", 80, 195, 107, 17,
                                           QStringLiteral("Set global pulse width")));
    StaticText7 =
        add(make_control<QLabel>(this, "StaticText7", 80, 230, 76, 17, QStringLiteral("Set pulse width")));
    StaticText8 = add(
        make_control<QLabel>(this, "StaticText8", 80, 265, 93, 17, QStringLiteral("Start Cycle Testing")));
    YTBut = add(make_control<QPushButton>(this, "YTBut", 24, 260, 33, 25, QStringLiteral("YT")));
    Edit2 = add(make_control<QLineEdit>(this, "Edit2", 80, 288, 49, 21, QStringLiteral("64")));
    Edit3 = add(make_control<QLineEdit>(this, "Edit3", 152, 288, 41, 21, QStringLiteral("192")));
    YFBut = add(make_control<QPushButton>(this, "YFBut", 24, 320, 33, 25, QStringLiteral("YF")));
    StaticText9 =
        add(make_control<QLabel>(this, "StaticText9", 80, 325, 89, 17, QStringLiteral("Stop Cycle testing")));
    SIN_but = add(make_control<QPushButton>(this, "SIN_but", 160, 440, 33, 25, QStringLiteral("Sin")));
    DR_but = add(make_control<QPushButton>(this, "DR_but", 160, 472, 33, 25, QStringLiteral("Dr")));
    PA_but = add(make_control<QPushButton>(this, "PA_but", 160, 504, 33, 25, QStringLiteral("Pa")));
    Button5 = add(make_control<QPushButton>(this, "Button5", 392, 544, 75, 25, QStringLiteral("Stop")));
    Button6 = add(make_control<QPushButton>(this, "Button6", 24, 416, 57, 25, QStringLiteral("read")));
    Button7 = add(make_control<QPushButton>(this, "Button7", 24, 448, 57, 25, QStringLiteral("Reset")));
    STEP_but = add(make_control<QPushButton>(this, "STEP_but", 24, 480, 57, 25, QStringLiteral("Step")));
    AUTO_but = add(make_control<QPushButton>(this, "AUTO_but", 24, 512, 57, 25, QStringLiteral("Auto")));
    Edit4 = add(make_control<QLineEdit>(this, "Edit4", 280, 445, 25, 21, QStringLiteral("4")));

    // The keyboard reads the window as the eye does: the columns from left
    // to right, each from top to bottom (the commands with the cycle test's
    // fields on YT's line, the script buttons, the gait buttons, then the
    // channels with their two fields), the log, and the bottom line.
    // Tab leaves the log; it types no tab characters.
    Memo1->setTabChangesFocus(true);
    QWidget* previous = nullptr;
    for (QWidget* control : tab_order()) {
        if (previous) QWidget::setTabOrder(previous, control);
        previous = control;
    }
    // The first thing to do is to connect; the log only shows what happened.
    Button1->setFocus();

    command_buttons_ = {SOBut, SFBut, SEBut,   SDBut,  SCBut,  SGBut,    SWBut,   YTBut,
                        YFBut, FEBut, SIN_but, DR_but, PA_but, STEP_but, AUTO_but};
    for (QPushButton* b : command_buttons_) b->setEnabled(false);
}

void TForm1::explain_controls() {
    // A control with a caption is named by it; the tip says what it does.
    struct Explained {
        QWidget* control;
        const char* tip;
    };
    // The StaticText labels repeat the tip of the button they stand beside, so a changed tip has
    // to be changed in both entries.
    const Explained explained[] = {
        {Label1, "Pulse width for SG and SW, in decimal"},
        {Label2, "Number of modules for the sine gait"},
        {Button1, "Open or close the serial line to the controller"},
        {FEBut, "Ask the controller to answer each command (FE) / stop it (FF)"},
        {SOBut, "Servos on: send SO"},
        {SFBut, "Servos off: send SF"},
        {SEBut, "Enable the selected channel's servo: send SE"},
        {SDBut, "Disable the selected channel's servo: send SD"},
        {SCBut, "Set all servos to the centre: send SC"},
        {Edit1, "Pulse width for SG and SW (500-2500)"},
        {SGBut, "Set every servo to the pulse width: send SG"},
        {SWBut, "Set the selected channel's servo to the pulse width: send SW"},
        {DBox, "Show the frames sent in the log"},
        {StaticText1, "Servos on: send SO"},
        {StaticText2, "Servos off: send SF"},
        {StaticText3, "Enable the selected channel's servo: send SE"},
        {StaticText4, "Disable the selected channel's servo: send SD"},
        {StaticText5, "Set all servos to the centre: send SC"},
        {StaticText6, "Set every servo to the pulse width: send SG"},
        {StaticText7, "Set the selected channel's servo to the pulse width: send SW"},
        {StaticText8, "Start the cycle test between the two widths: send YT"},
        {YTBut, "Start the cycle test between the two widths: send YT"},
        {YFBut, "Stop the cycle test: send YF"},
        {StaticText9, "Stop the cycle test: send YF"},
        {SIN_but, "Open the sine gait window for the number of modules"},
        {DR_but, "Start the triangle wave gait on channels 0-2"},
        {PA_but, "Start the parabola wave gait on channels 0-2"},
        {Button5, "Stop the wave gait (Esc stops everything)"},
        {Button6, "Load a motion script (*.sna)"},
        {Button7, "Stop the script and go back to its first line"},
        {STEP_but, "Run the script's next command"},
        {AUTO_but, "Run the script on its timer (Esc stops it)"},
        {Edit4, "Number of modules for the sine gait (2-9)"},
    };
    for (const Explained& e : explained) ui::explain(e.control, QString::fromUtf8(e.tip));
    // The fields beside a label are named by it; the others have no caption.
    Label1->setBuddy(Edit1);
    // The buddy gives the field its name for screen readers; the labels have no mnemonic, so it
    // adds no keyboard shortcut.
    Label2->setBuddy(Edit4);
    ui::explain_field(Memo1, QStringLiteral("Log"),
                      QStringLiteral("Log of the frames sent and the controller's replies"));
    ui::explain_field(ChGroup, QStringLiteral("Channel"),
                      QStringLiteral("The channel that SE, SD and SW address"));
    ui::explain_field(Edit2, QStringLiteral("Cycle test lower width"),
                      QStringLiteral("Cycle test lower width: first byte of YT (0-255)"));
    ui::explain_field(Edit3, QStringLiteral("Cycle test upper width"),
                      QStringLiteral("Cycle test upper width: second byte of YT (0-255)"));
    // The channel buttons have captions of their own, set in FormCreate, so they need a tip but no
    // separate accessible name.
    for (int i = 0; i < 10; ++i)
        ui::explain(channel_items_[i], QStringLiteral("Channel %1 for SE, SD and SW").arg(i));
}

void TForm1::wire_events() {
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(FEBut, &QPushButton::clicked, this, &TForm1::FEButClick);
    connect(SOBut, &QPushButton::clicked, this, &TForm1::SOButClick);
    connect(SFBut, &QPushButton::clicked, this, &TForm1::SFButClick);
    connect(SEBut, &QPushButton::clicked, this, &TForm1::SEButClick);
    connect(SDBut, &QPushButton::clicked, this, &TForm1::SDButClick);
    connect(SCBut, &QPushButton::clicked, this, &TForm1::SCButClick);
    connect(SGBut, &QPushButton::clicked, this, &TForm1::SGButClick);
    connect(SWBut, &QPushButton::clicked, this, &TForm1::SWButClick);
    connect(YTBut, &QPushButton::clicked, this, &TForm1::YTButClick);
    connect(YFBut, &QPushButton::clicked, this, &TForm1::YFButClick);
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    connect(STEP_but, &QPushButton::clicked, this, &TForm1::STEP_butClick);
    connect(AUTO_but, &QPushButton::clicked, this, &TForm1::AUTO_butClick);
    connect(DR_but, &QPushButton::clicked, this, &TForm1::DR_butClick);
    connect(PA_but, &QPushButton::clicked, this, &TForm1::PA_butClick);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(SIN_but, &QPushButton::clicked, this, &TForm1::SIN_butClick);
    // A shortcut has window context by default, so Esc works whichever control of this window has
    // the focus, and also while the command buttons are disabled.
    auto* stop_all = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(stop_all, &QShortcut::activated, this, &TForm1::stop_everything);
    // Held as a function object so that it can be replaced. A cancelled dialog returns an empty
    // string, which Button6Click relies on.
    OpenDialog1 = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(),
                                            QString::fromLatin1(kScriptFileFilter));
    };
}

// Runs after the controls and their connections exist, since from its first line on the console
// may write to this window.
void TForm1::FormCreate() {
    console_.set_log_window(this);
    // "Ch0" and each next item with its third character raised by one.
    QString text = QStringLiteral("Ch0");
    // Raising the character code gives Ch0 to Ch9 for the ten items; it works for single digits
    // only, as the code after '9' is ':'.
    for (QRadioButton* item : channel_items_) {
        item->setText(text);
        text[2] = QChar(text[2].unicode() + 1);
    }
    // Gives the exclusive group its first checked button; until then checkedId() would be -1,
    // which is no valid index for mark_channel.
    select_channel(1);
}

bool TForm1::debug_ticked() const { return DBox->isChecked(); }

void TForm1::set_log_line_limit(int lines) { Memo1->setMaximumBlockCount(lines); }

// Goes through append_lines so that a single line is also counted against the limit.
void TForm1::append_line(const QString& line) { append_lines({line}); }

void TForm1::append_lines(const QStringList& lines) {
    if (lines.isEmpty()) return;
    log_follow_->before_append();
    const int limit = Memo1->maximumBlockCount();
    if (!log_bound_told_ && limit > 0 && !Memo1->document()->isEmpty() &&
        Memo1->blockCount() + lines.size() > limit) {
        log_bound_told_ = true;
        // One short line, narrower than the log; where the rest is goes in
        // the log's tooltip.
        const bool recorded = console_.recording().running();
        Memo1->appendPlainText(recorded ? QStringLiteral("(last %1 lines kept; all are recorded)").arg(limit)
                                        : QStringLiteral("(last %1 lines kept; older ones gone)").arg(limit));
        ui::explain_field(
            Memo1, QStringLiteral("Log"),
            recorded
                ? QStringLiteral("Log of the frames sent and the controller's replies: it keeps its last "
                                 "%1 lines; older ones are in the recording of the line, and \"Save "
                                 "log…\" saves what is shown here")
                      .arg(limit)
                : QStringLiteral("Log of the frames sent and the controller's replies: it keeps its last "
                                 "%1 lines; older ones are gone. Right click on Connect, \"Record the "
                                 "line…\", to keep every frame and reply")
                      .arg(limit));
    }
    // One edit for all of them: the log lays its text out once.
    Memo1->appendPlainText(lines.join(u'\n'));
    log_follow_->after_append();
}

void TForm1::clear_log() {
    Memo1->clear();
    log_follow_->follow();
}

void TForm1::set_feedback_caption(const QString& caption) { FEBut->setText(caption); }

// The list is written by hand and create_controls builds the focus chain from it, so a new control
// that takes the focus must be entered here as well. Labels and the group box are absent; the ten
// channel buttons stand in it one by one.
std::vector<QWidget*> TForm1::tab_order() const {
    std::vector<QWidget*> order = {SOBut,   SFBut,    SEBut,    SDBut,   SCBut,  SGBut,
                                   SWBut,   YTBut,    Edit2,    Edit3,   YFBut,  Button6,
                                   Button7, STEP_but, AUTO_but, SIN_but, DR_but, PA_but};
    for (QRadioButton* item : channel_items_) order.push_back(item);
    order.insert(order.end(), {Edit1, Edit4, Memo1, DBox, Button5, FEBut, Button1});
    return order;
}

int TForm1::selected_channel() const { return channel_group_.checkedId(); }

// The channel must be 0 to 9, as it indexes channel_items_ directly. Checking one button unchecks
// the previous one through the group.
void TForm1::select_channel(int channel) { channel_items_[channel]->setChecked(true); }

void TForm1::set_command_buttons_enabled(bool enabled) {
    for (QPushButton* b : command_buttons_) b->setEnabled(enabled);
}

// Asks the console for the state instead of reading the caption, so the choice holds even when the
// console changed the state by itself.
void TForm1::Button1Click() {
    if (console_.disconnected())
        ConnectPort();
    else
        DisconnectPort();
}

void TForm1::FEButClick() { console_.toggle_feedback(); }

void TForm1::stop_everything() { console_.stop_everything(); }

bool TForm1::ConnectPort() {
    // A failure has been shown; the window connects regardless.
    const bool opened = console_.connect_port();
    // Comes before the signal, so that a slot of port_connected already finds the buttons enabled
    // and the caption changed.
    show_connected();
    emit port_connected(opened);
    return opened;
}

// Changes only the display and leaves the port alone. It is also part of LogWindow, so the console
// can call it without starting another connection attempt.
void TForm1::show_connected() {
    Button1->setText(QStringLiteral("Disconnect"));
    set_command_buttons_enabled(true);
}

// The console closes first and the display follows; show_disconnected alone would leave the port
// as it is.
void TForm1::DisconnectPort() {
    console_.disconnect_port();
    show_disconnected();
}

void TForm1::show_disconnected() {
    Button1->setText(QStringLiteral("Connect"));
    set_command_buttons_enabled(false);
}

// Styles differ in the palette role they paint a radio button's caption with, so both get the
// colour. Working on a copy of the item's palette keeps its other colours.
void TForm1::mark_channel(int channel, const QColor& colour) {
    QRadioButton* item = channel_items_[channel];
    QPalette palette = item->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    item->setPalette(palette);
}

void TForm1::SOButClick() { console_.dispatch(&CSnake::write_SO); }

void TForm1::SFButClick() { console_.dispatch(&CSnake::write_SF); }

// Blue marks a channel for which SE was requested and SDButClick turns it black again. The mark is
// set before the dispatch and waits for no reply, so it shows the request, not the servo's state.
// SO, SF and SC leave the marks as they are.
void TForm1::SEButClick() {
    const int channel = selected_channel();
    mark_channel(channel, Qt::blue);
    console_.dispatch(&CSnake::write_SE, channel);
}

void TForm1::SDButClick() {
    const int channel = selected_channel();
    mark_channel(channel, Qt::black);
    console_.dispatch(&CSnake::write_SD, channel);
}

void TForm1::SCButClick() { console_.dispatch(&CSnake::write_SC); }

// A field without an integer ends the handler with the one message, before
// anything is sent.
void TForm1::SGButClick() {
    // Only the text is tested here: 1500 goes on as 1500, and an empty field ends in the message.
    const std::optional<int> width = edit_integer(Edit1);
    if (!width) return show_message(kInvalidInteger);
    console_.send_all_widths(*width);
}

void TForm1::SWButClick() {
    const std::optional<int> width = edit_integer(Edit1);
    if (!width) return show_message(kInvalidInteger);
    // Unlike SG this needs a channel, and it tells the console that the width was typed.
    console_.send_width(selected_channel(), *width, WidthSource::Typed);
}

void TForm1::YTButClick() {
    const std::optional<int> first = edit_integer(Edit2);
    const std::optional<int> second = edit_integer(Edit3);
    // Both fields are read before the test, so one bad field keeps the good one from being sent
    // alone, and two bad fields still give a single message.
    if (!first || !second) return show_message(kInvalidInteger);
    console_.dispatch(&CSnake::write_YT, *first, *second);
}

void TForm1::YFButClick() { console_.dispatch(&CSnake::write_YF); }

void TForm1::Button6Click() {
    // A cancelled dialog changes nothing.
    const QString path = OpenDialog1();
    if (path.isEmpty()) return;
    // The signal follows the loading, so its receivers find the script already replaced; the
    // result of the load is not consulted here.
    load_script(console_.script(), path, &console_.script_listing());
    emit script_read(path);
}

void TForm1::Button7Click() { script_runner_.rewind(); }

void TForm1::STEP_butClick() { script_runner_.step(); }

void TForm1::AUTO_butClick() { script_runner_.start_auto(); }

// Dr and Pa drive the same WaveGait object and differ only in the mode, which is why the one Stop
// button serves both.
void TForm1::DR_butClick() { wave_gait_.start(WaveMode::Dr); }

void TForm1::PA_butClick() { wave_gait_.start(WaveMode::Pa); }

void TForm1::Button5Click() { wave_gait_.stop(); }

void TForm1::SIN_butClick() {
    const std::optional<int> n = text_to_int(Edit4->text());
    if (!n) {
        show_message(kInvalidInteger);
        return;
    }
    // The upper bound is the sine window's own, which keeps SetModuleCount within its
    // precondition. If max_modules is 9, then 2 and 9 are taken while 1 and 10 bring the message,
    // and the sine window stays unchanged.
    if (*n >= 2 && *n <= form2_.max_modules) {
        // Set before show(), so that the window already has its final height when it is fitted to
        // the screen. raise() and activateWindow() matter when it was open behind another window.
        form2_.SetModuleCount(*n);
        form2_.show();
        form2_.raise();
        form2_.activateWindow();
    } else {
        show_message(QStringLiteral(" Ungültige Zahl von Modulen"));
    }
}

}  // namespace snake
