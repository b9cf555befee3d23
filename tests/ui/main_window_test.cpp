// The main window: its designed start state, connecting, and every manual
// command button against a simulated controller on a real terminal.
#include "sim/pty_controller.h"
#include "support/console_windows.h"
#include "support/keep_picture.h"
#include "support/pty.h"
#include "support/recorders.h"
#include "ui/snake_window.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace snake;
using namespace snake::testing;

namespace {

// Compares a newly built window with a table of its controls, one Designed row each, then clicks
// buttons and checks what comes out on three sides: the bytes at the far end of the terminal, the
// lines in the log and the operator messages caught by a MessageRecorder. Tests on the MainWindow
// fixture begin already connected to a PtyPeer. The others choose their own device, because they
// need a window that is not connected, a port that does not exist or a controller that answers.
// Expected frames are derived from the start values in the table, so changing a designed text also
// changes the frames.
struct Designed {
    const char* name;
    int left, top, width, height;
    const char* text;
    bool enabled;
};

// A widget of none of these classes gives a null QString, which compares equal to the "" in a
// table row.
QString text_of(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->toPlainText();
    return {};
}

// Stands outside the fixture because SetUp there connects, which would already have changed the
// caption of Button1 and enabled the command buttons.
TEST(MainWindowStart, EveryControlAsDesigned) {
    MessageRecorder recorder;
    ConsoleWindows windows(QStringLiteral("/dev/null-snake"));
    TForm1& form = windows.form1;
    Console& console = windows.console;
    // Name, left, top, width, height, text, enabled: in creation order.
    const Designed designed[] = {
        {"Memo1", 400, 32, 337, 481, "Memo1", true},
        {"Button1", 624, 544, 75, 25, "Connect", true},
        {"FEBut", 568, 544, 41, 25, "FE", false},
        {"SOBut", 24, 15, 33, 25, "SO", false},
        {"SFBut", 24, 50, 33, 25, "SF", false},
        {"ChGroup", 248, 8, 145, 345, "", true},
        {"SEBut", 24, 85, 33, 25, "SE", false},
        {"SDBut", 24, 120, 33, 25, "SD", false},
        {"SCBut", 24, 155, 33, 25, "SC", false},
        {"Edit1", 328, 360, 65, 21, "512", true},
        {"SGBut", 24, 190, 33, 25, "SG", false},
        {"SWBut", 24, 225, 33, 25, "SW", false},
        {"DBox", 8, 552, 65, 17, "Debug", true},
        {"StaticText1", 80, 23, 56, 17, "Servos ON", true},
        {"StaticText2", 80, 55, 60, 17, "Servos OFF", true},
        {"StaticText3", 80, 90, 68, 17, "Servo Enable", true},
        {"StaticText4", 80, 125, 70, 17, "Servo Disable", true},
        {"StaticText5", 80, 160, 100, 17, "Set all servos center", true},
        {"StaticText6", 80, 195, 107, 17, "Set global pulse width", true},
        {"StaticText7", 80, 230, 76, 17, "Set pulse width", true},
        {"StaticText8", 80, 265, 93, 17, "Start Cycle Testing", true},
        {"YTBut", 24, 260, 33, 25, "YT", false},
        {"Edit2", 80, 288, 49, 21, "64", true},
        {"Edit3", 152, 288, 41, 21, "192", true},
        {"YFBut", 24, 320, 33, 25, "YF", false},
        {"StaticText9", 80, 325, 89, 17, "Stop Cycle testing", true},
        {"SIN_but", 160, 440, 33, 25, "Sin", false},
        {"DR_but", 160, 472, 33, 25, "Dr", false},
        {"PA_but", 160, 504, 33, 25, "Pa", false},
        {"Button5", 392, 544, 75, 25, "Stop", true},
        {"Button6", 24, 416, 57, 25, "read", true},
        {"Button7", 24, 448, 57, 25, "Reset", true},
        {"STEP_but", 24, 480, 57, 25, "Step", false},
        {"AUTO_but", 24, 512, 57, 25, "Auto", false},
        {"Edit4", 280, 445, 25, 21, "4", true},
    };
    // Fatal because the loop indexes controls() by the table's length: with fewer controls than
    // the 35 rows it would read past the end.
    ASSERT_EQ(form.controls().size(), std::size(designed));
    for (size_t i = 0; i < std::size(designed); ++i) {
        const Designed& d = designed[i];
        QWidget* w = form.controls()[i];
        SCOPED_TRACE(d.name);
        // Row and control are paired by index alone, so one control created out of turn shows up
        // here as a wrong name in each row it shifts.
        EXPECT_EQ(w->objectName(), QLatin1String(d.name)) << "creation order";
        EXPECT_EQ(w->x(), d.left);
        EXPECT_EQ(w->y(), d.top);
        EXPECT_EQ(w->height(), d.height);
        // The width a label needs depends on the font of the machine, so only a lower bound can be
        // fixed: StaticText1 may be 60 wide, but not 55.
        if (qobject_cast<QLabel*>(w))
            EXPECT_GE(w->width(), d.width) << "labels grow to their text, never shrink";
        else
            EXPECT_EQ(w->width(), d.width);
        EXPECT_EQ(text_of(w), QString::fromUtf8(d.text));
        EXPECT_EQ(w->isEnabled(), d.enabled);
    }
    // The tab order follows the layout: see keyboard_test.cpp.
    EXPECT_EQ(form.windowTitle(), "SnakeForm");
    EXPECT_EQ(form.pos(), QPoint(312, 122));
    EXPECT_EQ(form.Label1->text(), "PW (dez)");
    EXPECT_EQ(form.Label2->text(), "Modules");
    // Later tests rely on this start value: SE, SD and SW send "01" without selecting a channel
    // first.
    EXPECT_EQ(form.selected_channel(), 1);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(form.channel_button(i)->text(), QStringLiteral("Ch%1").arg(i));
    EXPECT_TRUE(form.DBox->isChecked());
    EXPECT_EQ(form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(console.wave_timer().ticking());
    EXPECT_FALSE(console.script_timer().ticking());
    EXPECT_EQ(console.wave_timer().interval(), 200);
    EXPECT_EQ(console.script_timer().interval(), 300);
    EXPECT_TRUE(console.disconnected());
    EXPECT_FALSE(console.feedback());
    EXPECT_EQ(&console.log(), static_cast<LogWindow*>(&form)) << "the log shows in the main window";
    EXPECT_TRUE(recorder.messages.isEmpty()) << "nothing is opened or sent at start";
}

// The window against a real terminal whose far end is the test.
class MainWindow : public ::testing::Test {
protected:
    // The windows are built here and not as a plain member so that the terminal is checked first.
    // A failed assertion in SetUp makes the test body be skipped, so no test runs with form still
    // null or the console disconnected.
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        windows = std::make_unique<ConsoleWindows>(peer.path());
        form = &windows->form1;
        form->Button1->click();
        ASSERT_FALSE(windows->console.disconnected());
    }
    // Members are destroyed in reverse order: the windows go first, while the terminal and the
    // recorder they use still exist. form only points into windows and owns nothing.
    PtyPeer peer;
    MessageRecorder recorder;
    std::unique_ptr<ConsoleWindows> windows;
    TForm1* form = nullptr;
    // "Memo1\nSO" gives one entry, "SO". A log to which nothing was added gives an empty list,
    // which the test of invalid integers relies on.
    QStringList log() const {
        return form->Memo1->toPlainText().split(u'\n').mid(1);  // after "Memo1"
    }
};

// The operands come from the start state: channel 1 gives "01", Edit1's 512 is hex 0200, and Edit2
// and Edit3 with 64 and 192 give "40c0". Channel numbers and widths are padded with zeros to two
// and four digits.
TEST_F(MainWindow, EachButtonSendsItsFrameAndLogsItOnce) {
    struct Case {
        QPushButton* TForm1::*button;
        QByteArray frame;
    } cases[] = {
        {&TForm1::SOBut, "SO\r"},       {&TForm1::SFBut, "SF\r"},     {&TForm1::SEBut, "SE01\r"},
        {&TForm1::SDBut, "SD01\r"},     {&TForm1::SCBut, "SC\r"},     {&TForm1::SGBut, "SG0200\r"},
        {&TForm1::SWBut, "SW010200\r"}, {&TForm1::YTBut, "YT40c0\r"}, {&TForm1::YFBut, "YF\r"},
    };
    QStringList expected_log;
    for (const Case& c : cases) {
        (form->*c.button)->click();
        // Read after each click, so that the comparison sees this frame alone and a second or late
        // one spoils the next case.
        EXPECT_EQ(peer.received(), c.frame);
        // The log shows the frame without its carriage return, so the last byte is cut off.
        expected_log << QString::fromLatin1(c.frame.chopped(1));
    }
    EXPECT_EQ(log(), expected_log);
    EXPECT_TRUE(recorder.messages.isEmpty());
}

// 3000 would be hex 0bb8, but what arrives is 09c4, which is 2500, the upper limit. SW carries
// channel 7 as "07" before the width; SG has no channel.
TEST_F(MainWindow, ChannelAndEditsAreReadAtTheClick) {
    form->select_channel(7);
    form->Edit1->setText(QStringLiteral("3000"));
    form->SWBut->click();
    EXPECT_EQ(peer.received(), QByteArray("SW0709c4\r")) << "the window passes 3000; the link limits it";
    form->SGBut->click();
    EXPECT_EQ(peer.received(), QByteArray("SG09c4\r"));
    // A leading blank is accepted. The cycle test's bounds are sent as one byte each, so 300 is
    // limited to ff and -5 to 00.
    form->Edit2->setText(QStringLiteral(" 300"));
    form->Edit3->setText(QStringLiteral("-5"));
    form->YTBut->click();
    EXPECT_EQ(peer.received(), QByteArray("YTff00\r"));
}

TEST_F(MainWindow, InvalidIntegersSendNothingAndShowTheMessageOnce) {
    struct Case {
        QLineEdit* TForm1::*edit;
        QPushButton* TForm1::*button;
    } cases[] = {
        {&TForm1::Edit1, &TForm1::SGBut},
        {&TForm1::Edit1, &TForm1::SWBut},
        {&TForm1::Edit2, &TForm1::YTBut},
        {&TForm1::Edit3, &TForm1::YTBut},
    };
    for (const Case& c : cases) {
        // Cleared for each case, because the comparison below asks for exactly one message and
        // earlier cases would add theirs.
        recorder.messages.clear();
        // The good text is put back at the end of each round. YT reads both Edit2 and Edit3, so a
        // "12a" left in Edit2 would let the Edit3 case pass without testing Edit3.
        const QString kept = (form->*c.edit)->text();
        (form->*c.edit)->setText(QStringLiteral("12a"));
        (form->*c.button)->click();
        EXPECT_EQ(recorder.messages, QStringList{QStringLiteral(" Ungültiger Integer-Wert")});
        EXPECT_EQ(peer.received(100), QByteArray());
        (form->*c.edit)->setText(kept);
    }
    // A command refused for its input leaves no line in the log, unlike one whose write fails,
    // which is logged all the same.
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(MainWindow, SeAndSdMarkTheChannelAndMarksOutliveReconnect) {
    // The mark is the colour of the button's caption, read from its palette: blue after SE, black
    // after SD.
    auto colour = [&](int ch) { return form->channel_button(ch)->palette().color(QPalette::WindowText); };
    form->select_channel(3);
    form->SEBut->click();
    EXPECT_EQ(colour(3), QColor(Qt::blue));
    form->select_channel(4);
    form->SEBut->click();
    form->SDBut->click();
    EXPECT_EQ(colour(4), QColor(Qt::black));
    EXPECT_EQ(colour(3), QColor(Qt::blue)) << "a new selection leaves marks alone";
    // Nothing was read in between, so the three frames arrive joined together, in the order of the
    // clicks.
    EXPECT_EQ(peer.received(), QByteArray("SE03\rSE04\rSD04\r"));

    form->Button1->click();  // disconnect
    EXPECT_TRUE(windows->console.disconnected());
    EXPECT_EQ(form->Button1->text(), "Connect");
    for (QPushButton* b : form->command_buttons()) EXPECT_FALSE(b->isEnabled());
    form->Button1->click();  // connect again
    // Marks and selection belong to the window and not to the connection: channel 3 stays blue and
    // channel 4 stays selected.
    EXPECT_EQ(colour(3), QColor(Qt::blue));
    EXPECT_EQ(form->selected_channel(), 4);
}

TEST_F(MainWindow, DisconnectStopsBothTimersAndTheButtons) {
    Console& console = windows->console;
    // The timers are switched on directly, so that the test needs neither a loaded script nor a
    // running wave.
    console.wave_timer().switch_on();
    console.script_timer().switch_on();
    form->SOBut->click();
    // Takes the "SO" just sent off the terminal; otherwise the last read would find it and look
    // like a frame sent after disconnecting.
    peer.received();
    form->Button1->click();
    EXPECT_FALSE(console.wave_timer().ticking());
    EXPECT_FALSE(console.script_timer().ticking());
    form->SOBut->click();  // disabled: nothing happens
    EXPECT_EQ(peer.received(100), QByteArray());
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST(MainWindowConnect, NoSuchDeviceStillConnectsAndCommandsReportTheirFailure) {
    MessageRecorder recorder;
    ConsoleWindows windows(QStringLiteral("/dev/no-such-snake-port"));
    TForm1& form = windows.form1;
    form.Button1->click();
    // Fatal because the next check indexes the first message.
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_TRUE(recorder.messages[0].startsWith("/dev/no-such-snake-port does not exist"))
        << recorder.messages[0].toStdString();
    // A failed open still counts as connected, so the buttons are enabled and each command reports
    // its own failure.
    EXPECT_FALSE(windows.console.disconnected());
    EXPECT_EQ(form.Button1->text(), "Disconnect");
    for (QPushButton* b : form.command_buttons()) EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    form.SOBut->click();
    // The count is cumulative: one message from connecting and one from this write.
    EXPECT_EQ(recorder.messages.size(), 2) << "the failed write is shown";
    EXPECT_TRUE(form.Memo1->toPlainText().endsWith(QStringLiteral("\nSO"))) << "and still logged";
}

TEST(MainWindowRead, CancelledDialogChangesNothingAndAChosenFileIsLoaded) {
    MessageRecorder recorder;
    ConsoleWindows windows(QStringLiteral("/dev/null-snake"));
    TForm1& form = windows.form1;
    // A reference to the console's own program, so each check below sees what the latest click
    // left there.
    const ScriptProgram& program = windows.console.script();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("chosen.sna"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("SO\nSW 3 1200\n");
    // QFile buffers what is written; closing it puts the bytes on disk before the console reads
    // the file.
    file.close();

    int asked = 0;
    QString answer;
    // Takes the place of the file dialog, which would otherwise wait for a user. It captures by
    // reference, so setting answer between clicks decides what the next click gets.
    form.OpenDialog1 = [&] {
        ++asked;
        return answer;
    };
    form.Button6->click();  // cancelled
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(program.instruction_count, 0);

    answer = path;
    form.Button6->click();
    // Fatal so that the entries at index 1 are looked at only if the second line, "SW 3 1200", was
    // really loaded.
    ASSERT_EQ(program.instruction_count, 2);
    EXPECT_EQ(program.opcode[1], OP_SW);
    EXPECT_EQ(program.operand2[1], 1200);

    answer.clear();
    form.Button6->click();  // cancelled again: the loaded script stays
    EXPECT_EQ(program.instruction_count, 2);
    EXPECT_TRUE(recorder.messages.isEmpty());
}

// Against the simulated controller, which answers after "FE".
TEST(MainWindowFeedback, RepliesFollowFramesAndFeedbackOutlivesReconnect) {
    // Must be started before the windows are built, since they are given its device path. Declared
    // first, it also outlives them.
    sim::PtyController controller;
    std::string error;
    ASSERT_TRUE(controller.start(&error)) << error;
    MessageRecorder recorder;
    ConsoleWindows windows(QString::fromStdString(controller.device_path()));
    TForm1& form = windows.form1;
    form.Button1->click();
    form.FEBut->click();
    EXPECT_EQ(form.FEBut->text(), "FF");
    form.SCBut->click();
    // The reply comes back over the terminal and may still be on its way when click() returns, so
    // the log is compared only after settling.
    ASSERT_TRUE(windows.settle());
    QStringList log = form.Memo1->toPlainText().split(u'\n');
    // "FE" itself is not logged, only its reply, whereas "SC" appears both as sent and as
    // answered.
    EXPECT_EQ(log, (QStringList{"Memo1", "FE OK", "SC", "SC OK"}));

    // The first click disconnects, the second connects again.
    form.Button1->click();
    form.Button1->click();
    EXPECT_TRUE(windows.console.feedback());
    EXPECT_EQ(form.FEBut->text(), "FF");
    form.SOBut->click();  // "FE" went out again on connect: SO is answered
    ASSERT_TRUE(windows.settle());
    log = form.Memo1->toPlainText().split(u'\n');
    // The log is kept across the reconnect, so the four lines checked above are skipped. The new
    // "FE OK" comes without a click on FEBut.
    EXPECT_EQ(log.mid(4), (QStringList{"FE OK", "SO", "SO OK"}));
    keep_picture({&form}, QStringLiteral("main-window-feedback"));
    EXPECT_TRUE(recorder.messages.isEmpty());
}

}  // namespace
