// The sine window: its rows for a module count, the "Sin" button, and the
// gait's buttons against a terminal.
#include "support/answering_controller.h"
#include "support/console_windows.h"
#include "support/event_loop.h"
#include "support/keep_picture.h"
#include "support/pty.h"
#include "support/recorders.h"
#include "ui/sinfo_window.h"
#include "ui/snake_window.h"

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace snake;
using namespace snake::testing;

namespace {

// Drives the main window and the sine window over a pseudo-terminal and compares what they show
// with the bytes that reach the other end. SetUp connects the console through the main window, so
// a test begins with an open line. The usual path is a count typed into Edit4, the "Sin" button to
// lay out and show form2, then form2's own buttons to start and stop the gait. Reading the peer
// consumes the bytes, so tests read once to discard earlier frames before they check for silence.
// The recorder collects the messages the console would show.
class SineWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        windows = std::make_unique<ConsoleWindows>(peer.path());
        form1 = &windows->form1;
        form2 = &windows->form2;
        // Button1 is a toggle: this click connects, and a second one in a test body disconnects.
        form1->Button1->click();
    }
    // Stopped before the members are destroyed, so that no tick runs while the windows and the
    // terminal go away.
    void TearDown() override { form2->gait.stop(); }
    // Counts rows by the first column and checks that the other two columns agree with it, so a
    // row half hidden fails here. isHidden() is used rather than isVisible() because it tells
    // whether the edit itself was hidden, even while the window is not shown.
    int visible_rows() const {
        int rows = 0;
        for (int r = 0; r < 9; ++r) {
            const bool shown = !form2->param_edits[r]->isHidden();
            // The edits are stored column by column, nine to a column: row r of column c is at 9 *
            // c + r, so row 2 of the last column is 20.
            for (int c = 1; c < 3; ++c) EXPECT_EQ(!form2->param_edits[9 * c + r]->isHidden(), shown);
            rows += shown;
        }
        return rows;
    }
    // Picks the row labels out of everything painted by their closing colon; a heading that ended
    // in a colon would be counted as a row.
    QStringList row_labels() const {
        QStringList labels;
        for (const auto& t : form2->painted_texts())
            if (t.text.endsWith(u':')) labels << t.text;
        return labels;
    }
    // Members are destroyed in reverse order, so the windows go first, while the recorder and the
    // terminal they use still exist. Keep the windows declared after both.
    PtyPeer peer;
    MessageRecorder recorder;
    std::unique_ptr<ConsoleWindows> windows;
    // Both pointers refer into the windows object, which owns the forms.
    TForm1* form1 = nullptr;
    TForm2* form2 = nullptr;
};

TEST_F(SineWindow, FreshWindowAsDesigned) {
    EXPECT_EQ(form2->windowTitle(), "SinusForm");
    EXPECT_FALSE(form2->isVisible());
    EXPECT_FALSE(form2->testAttribute(Qt::WA_QuitOnClose)) << "closing the main window ends the program";
    // The limit is nine from the start, but the count stays 0 until "Sin" has accepted a number.
    EXPECT_EQ(form2->max_modules, 9);
    EXPECT_EQ(form2->module_count(), 0);
    EXPECT_EQ(form2->outer_height(), 322);
    for (int r = 0; r < 9; ++r) {
        const char* texts[] = {"500", "0", "1500"};
        const int lefts[] = {40, 110, 180};
        for (int c = 0; c < 3; ++c) {
            QLineEdit* e = form2->param_edits[9 * c + r];
            EXPECT_EQ(e->text(), texts[c]);
            // Rows are 32 pixels apart: the last one, r = 8, starts at 40 + 256 = 296.
            EXPECT_EQ(e->geometry(), QRect(lefts[c], 40 + 32 * r, 40, 21));
        }
    }
    EXPECT_EQ(form2->Timer_edit->text(), "100");
    EXPECT_EQ(form2->Perio_edit->text(), "20");
    EXPECT_EQ(form2->Button1->geometry(), QRect(48, 224, 75, 25));
    EXPECT_EQ(form2->Button2->text(), "Start");
    EXPECT_EQ(form2->Button3->text(), "Stop");
    EXPECT_FALSE(windows->console.sine_timer().ticking());
    // The tab order follows the layout: see keyboard_test.cpp.
}

TEST_F(SineWindow, SinSetsRowsButtonsAndHeight) {
    struct Case {
        const char* count;
        // Each row adds 32 pixels: the buttons sit at 107 + 32 * (rows - 2), so 4 rows give 171,
        // and the outer height is 70 more, 241. The cases end with 3 after 9, so that shrinking an
        // open window is covered as well as growing it.
        int rows, button_top, outer_height;
    } cases[] = {{"2", 2, 107, 177}, {"4", 4, 171, 241}, {"9", 9, 331, 401}, {"3", 3, 139, 209}};
    form2->param_edits[8]->setText(QStringLiteral("321"));  // a hidden row keeps its text
    for (const Case& c : cases) {
        form1->Edit4->setText(QString::fromLatin1(c.count));
        form1->SIN_but->click();
        SCOPED_TRACE(c.count);
        EXPECT_TRUE(form2->isVisible());
        EXPECT_EQ(form2->module_count(), c.rows);
        EXPECT_EQ(visible_rows(), c.rows);
        for (QPushButton* b : {form2->Button1, form2->Button2, form2->Button3})
            EXPECT_EQ(b->y(), c.button_top);
        EXPECT_EQ(form2->Button3->x(), 240);
        EXPECT_EQ(form2->outer_height(), c.outer_height);
        EXPECT_EQ(row_labels().size(), c.rows);
        // Labels count from 0, so the last of nine rows reads "8:".
        EXPECT_EQ(row_labels().back(), QStringLiteral("%1:").arg(c.rows - 1));
    }
    EXPECT_EQ(form2->param_edits[8]->text(), "321");
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(SineWindow, SinRejectsBadCountsAndLeavesTheWindowAlone) {
    struct Case {
        const char* text;
        // 1 and 10 lie just outside the accepted range of 2 to 9 and share a message; text that is
        // no number gets another one.
        const char* message;
    } cases[] = {{"1", " Ungültige Zahl von Modulen"},
                 {"10", " Ungültige Zahl von Modulen"},
                 {"vier", " Ungültiger Integer-Wert"}};
    for (const Case& c : cases) {
        // The recorder accumulates, and the check below compares the whole list, so each case has
        // to start with an empty one.
        recorder.messages.clear();
        form1->Edit4->setText(QString::fromUtf8(c.text));
        form1->SIN_but->click();
        EXPECT_EQ(recorder.messages, QStringList{QString::fromUtf8(c.message)}) << c.text;
        EXPECT_FALSE(form2->isVisible());
        EXPECT_EQ(form2->module_count(), 0);
    }
}

TEST_F(SineWindow, PaintedHeadingsAndLabels) {
    form1->Edit4->setText(QStringLiteral("2"));
    form1->SIN_but->click();
    const auto texts = form2->painted_texts();
    // Fatal on a mismatch, because the lines below index up to texts[9]. Row labels come first,
    // one for each module, so the headings begin at index 2 here; with another count they would
    // shift.
    ASSERT_EQ(texts.size(), 10u);
    EXPECT_EQ(texts[0].text, "0:");
    EXPECT_EQ(texts[0].top_left, QPoint(20, 43));
    // One row pitch below the first label: 43 + 32 = 75.
    EXPECT_EQ(texts[1].top_left, QPoint(20, 75));
    EXPECT_EQ(texts[2].text, "Amplitude");
    EXPECT_EQ(texts[9].text, "Periode");
    EXPECT_EQ(texts[9].top_left, QPoint(270, 90));
    EXPECT_FALSE(form2->grab().isNull());
    keep_picture({form2}, QStringLiteral("sine-window"));
}

TEST_F(SineWindow, StartSendsTickZeroAndStopCancelCloseSendNothing) {
    form1->Edit4->setText(QStringLiteral("3"));
    form1->SIN_but->click();
    // Start has to clear the memo: the comparison below expects the three width frames alone,
    // without this line.
    form1->Memo1->appendPlainText(QStringLiteral("old line"));
    form2->Button2->click();
    // The whole opening sequence in order, ending with one SW frame per module: two hex digits for
    // the module, four for the width. With phase 0 at tick zero the sine adds nothing, so each
    // width is the third column's 1500, which is 05dc.
    EXPECT_EQ(peer.received(), QByteArray("SO\rSE00\rSE01\rSE02\rSC\rSW0005dc\rSW0105dc\rSW0205dc\r"));
    EXPECT_EQ(form1->Memo1->toPlainText(), QStringLiteral("SW0005dc\nSW0105dc\nSW0205dc"));
    EXPECT_TRUE(windows->console.sine_timer().ticking());

    form2->Button3->click();
    EXPECT_FALSE(windows->console.sine_timer().ticking());
    form2->Button2->click();
    peer.received();
    form2->Button1->click();  // Cancel: stops and hides
    EXPECT_FALSE(windows->console.sine_timer().ticking());
    EXPECT_FALSE(form2->isVisible());
    form1->SIN_but->click();
    form2->Button2->click();
    // Discards what has arrived so far, so that the check after close() sees only later bytes.
    peer.received();
    form2->close();
    EXPECT_FALSE(windows->console.sine_timer().ticking());
    EXPECT_EQ(peer.received(300), QByteArray()) << "Stop, Cancel and closing send nothing";
    EXPECT_EQ(form2->param_edits[0]->text(), "500") << "closing keeps the texts";
}

TEST_F(SineWindow, DisconnectStopsTheSineGaitWithAtMostOneBoxAndNoFurtherFrame) {
    form2->Timer_edit->setText(QStringLiteral("20"));
    form1->SIN_but->click();
    form2->Button2->click();
    Console& console = windows->console;
    // Waits until the gait has really run for some ticks, so that the disconnect hits it in
    // motion. Five ticks at 20 ms take about 100 ms; the 2000 ms are only a bound for a slow
    // machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form2->gait.sine_tick() >= 5; }, 2000));
    form1->Button1->click();  // disconnect
    EXPECT_FALSE(console.sine_timer().is_on());
    // Takes out the frames written before the disconnect; without this they would count as sent
    // after it.
    peer.received();
    // Ten intervals of 20 ms with the event loop running, enough for a timer left on to show
    // itself.
    QTest::qWait(200);
    EXPECT_EQ(peer.received(100), QByteArray()) << "nothing after Disconnect";
    EXPECT_LE(recorder.messages.size(), 1);
}

TEST_F(SineWindow, EscStopsEachOfTheThreeTimersAndSendsNothing) {
    Console& console = windows->console;
    const struct {
        const char* name;
        TickTimer* timer;
        QWidget* window;
    } cases[] = {
        {"wave gait, Esc in the main window", &console.wave_timer(), form1},
        {"script, Esc in the main window", &console.script_timer(), form1},
        {"sine gait, Esc in the main window", &console.sine_timer(), form1},
        {"wave gait, Esc in the sine window", &console.wave_timer(), form2},
        {"sine gait, Esc in the sine window", &console.sine_timer(), form2},
    };
    form1->show();
    form2->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Far longer than a case lasts, so that no tick of the timer itself sends a frame or
        // interferes with the check for silence.
        c.timer->set_interval(10'000);
        c.timer->switch_on();
        peer.received(50);
        c.window->activateWindow();
        // Fatal, because a key sent to a window that is not active would say nothing about how Esc
        // is handled.
        ASSERT_TRUE(QTest::qWaitForWindowActive(c.window));
        QTest::keyClick(c.window, Qt::Key_Escape);
        EXPECT_FALSE(c.timer->is_on());
        EXPECT_EQ(peer.received(50), QByteArray()) << "Esc sends nothing";
    }
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(SineWindow, ShowsTheGaitsDemandOnTheLineBesideTheDesignedControls) {
    form1->Edit4->setText(QStringLiteral("9"));
    form1->SIN_but->click();
    const struct {
        const char* timer;
        // A tick sends one frame of 9 bytes per module, "SW0005dc" and its carriage return, so
        // nine modules need 81 bytes. Every 20 ms that is 4050 B/s, every 100 ms 810 B/s. An
        // interval of 0 or one that is no number has no rate, and the line stays empty.
        const char* shown;
    } cases[] = {{"20", "bei Start: 4050 B/s > 960 B/s"},
                 {"100", "bei Start: 810 B/s ≤ 960 B/s"},
                 {"0", ""},
                 {"x", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timer);
        form2->Timer_edit->setText(QString::fromUtf8(c.timer));
        // Read straight after setText(), with no call to update_line_load(): an edit of the
        // interval has to refresh the label by itself.
        EXPECT_EQ(form2->LineLoad->text(), QString::fromUtf8(c.shown));
    }
    // Running, it is the line's load now, red when over; after Esc it is at
    // rest again: what Start would ask, and the last run's skips.
    const QColor red(0xc0, 0x20, 0x20);
    const QFontMetrics metrics(form2->LineLoad->font());
    form2->Timer_edit->setText(QStringLiteral("20"));
    // The demand is more than four times what the line carries, so ticks get skipped while the
    // gait runs, which gives the second line something to report.
    form2->Button2Click();
    run_for(600);
    form2->update_line_load();
    EXPECT_TRUE(
        form2->LineLoad->text().startsWith(QStringLiteral("Leitung: 4050 B/s > 960 B/s\nübersprungen: ")))
        << form2->LineLoad->text().toStdString();
    EXPECT_EQ(form2->LineLoad->palette().color(QPalette::WindowText), red);
    form2->activateWindow();
    QTest::keyClick(form2, Qt::Key_Escape);
    form2->update_line_load();
    const QStringList at_rest = form2->LineLoad->text().split(u'\n');
    ASSERT_EQ(at_rest.size(), 2) << form2->LineLoad->text().toStdString();
    EXPECT_EQ(at_rest[0], QStringLiteral("bei Start: 4050 B/s > 960 B/s"));
    EXPECT_TRUE(at_rest[1].startsWith(QStringLiteral("zuletzt übersprungen: "))) << at_rest[1].toStdString();
    // The demand still exceeds the line, yet at rest it is only a forecast: red is kept for an
    // overload that is happening.
    EXPECT_NE(form2->LineLoad->palette().color(QPalette::WindowText), red);
    for (const QString& line : at_rest)
        EXPECT_LE(metrics.horizontalAdvance(line), form2->LineLoad->width()) << line.toStdString();
    // It sits in the free corner above "Timer", clear of every designed control.
    for (QWidget* designed :
         std::initializer_list<QWidget*>{form2->Button1, form2->Button2, form2->Button3, form2->Timer_edit,
                                         form2->Perio_edit, form2->StaticText3})
        EXPECT_FALSE(form2->LineLoad->geometry().intersects(designed->geometry()))
            << designed->objectName().toStdString();
}

// With feedback on and a controller slow to answer, the corner says why
// ticks are skipped, whole, in its place above "Timer".
TEST_F(SineWindow, SaysWhenRepliesHoldTheLineWithinItsCorner) {
    AnsweringController controller{peer};
    form1->FEBut->click();
    // The exchange that turns feedback on has to finish before the delay is installed below, so
    // that only the gait meets a slow controller.
    ASSERT_TRUE(windows->settle());
    // Only width frames are answered late, by 150 ms; other frames are answered without delay. At
    // a 20 ms interval several ticks fall due while one reply is outstanding.
    controller.delay_ms = [&controller](int n) { return controller.frames[n].startsWith("SW") ? 150 : 0; };
    form1->Edit4->setText(QStringLiteral("9"));
    form1->SIN_but->click();
    form2->Timer_edit->setText(QStringLiteral("20"));
    form2->Button2Click();
    run_for(1200);
    form2->update_line_load();
    const QStringList lines = form2->LineLoad->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << form2->LineLoad->text().toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("übersprungen: "))) << lines[1].toStdString();
    // The wait cannot be shorter than the 150 ms delay; the pattern accepts 150 to 199 ms, which
    // leaves up to 49 ms for scheduling.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^waiting for replies, 1[5-9][0-9] ms$"))
                    .match(lines[2])
                    .hasMatch())
        << lines[2].toStdString();
    const QFontMetrics metrics(form2->LineLoad->font());
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), form2->LineLoad->width()) << line.toStdString();
    // Width alone is not enough: three lines have to fit the label's height too, or the reason on
    // the last one would be cut off.
    EXPECT_LE(metrics.lineSpacing() * lines.size(), form2->LineLoad->height());
    for (QWidget* designed :
         std::initializer_list<QWidget*>{form2->Timer_edit, form2->StaticText3, form2->Perio_edit})
        EXPECT_FALSE(form2->LineLoad->geometry().intersects(designed->geometry()))
            << designed->objectName().toStdString();
    // Stops the gait while the local controller still exists; TearDown runs only after it has been
    // destroyed.
    form2->Button3Click();
}

// The console's one count of widths held at a limit, whoever sent them,
// shown whole under "Perio_edit" at two and at nine modules; no designed
// control moves for it.
TEST_F(SineWindow, ShowsTheWidthsHeldAtLimitsWithoutClippingOrMovingAControl) {
    Console& console = windows->console;
    form2->update_line_load();
    EXPECT_EQ(form2->Held->text(), QString()) << "nothing held, nothing shown";
    // Far beyond the limit, from a gait: held, and counted by the console.
    for (int i = 0; i < 3; ++i) console.send_width(0, 9000, WidthSource::Computed);
    ASSERT_EQ(console.held_widths(), 3u);
    // Nine rows make the tallest window and two the shortest, 401 against 177 pixels outside, so
    // the label has to fit at both extremes.
    for (const char* modules : {"9", "2"}) {
        SCOPED_TRACE(modules);
        form1->Edit4->setText(QString::fromLatin1(modules));
        form1->SIN_but->click();
        form2->update_line_load();
        EXPECT_EQ(form2->Held->text(), QStringLiteral("an Grenzen gehalten: 3"));
        EXPECT_TRUE(form2->Held->isVisible());
        // Whole, even for a long count: no line falls below the label's edge.
        form2->Held->setText(QStringLiteral("an Grenzen gehalten: 1234567"));
        // heightForWidth() gives the height the wrapped text needs at the label's present width;
        // more than the label's height would mean a clipped line.
        EXPECT_LE(form2->Held->heightForWidth(form2->Held->width()), form2->Held->height());
        EXPECT_TRUE(form2->rect().contains(form2->Held->geometry()));
        std::vector<QWidget*> others{form2->Button1,    form2->Button2,     form2->Button3, form2->Timer_edit,
                                     form2->Perio_edit, form2->StaticText3, form2->LineLoad};
        // Hidden rows still have a geometry but cover nothing, so only visible edits are compared.
        for (QLineEdit* edit : form2->param_edits)
            if (edit->isVisible()) others.push_back(edit);
        for (QWidget* other : others)
            EXPECT_FALSE(form2->Held->geometry().intersects(other->geometry()))
                << other->objectName().toStdString();
        for (const auto& t : form2->painted_texts())
            EXPECT_FALSE(form2->Held->geometry().contains(t.top_left)) << t.text.toStdString();
        EXPECT_EQ(form2->Timer_edit->geometry(), QRect(320, 48, 73, 21)) << "the designed controls stay put";
        EXPECT_EQ(form2->Perio_edit->geometry(), QRect(320, 80, 73, 21));
        form2->update_line_load();
    }
}

TEST_F(SineWindow, TheWholeTableGoesToAFileAndBackAndTheTravellingWaveSpreadsThePhases) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nine.sine.json"));
    form1->Edit4->setText(QStringLiteral("9"));
    form1->SIN_but->click();
    form2->spread_phases();
    // Index 9 + m is the phase column. Each module lags the one before it by 40: 0, -40, -80, down
    // to -320 for the last.
    for (int m = 0; m < 9; ++m) EXPECT_EQ(form2->param_edits[9 + m]->text(), QString::number(-40 * m));
    form2->param_edits[3]->setText(QStringLiteral("250"));
    form2->Timer_edit->setText(QStringLiteral("60"));
    form2->Perio_edit->setText(QStringLiteral("30"));
    ASSERT_TRUE(form2->save_table(path));

    // Back to other values, then load: every field, the Timer, the period and
    // the module count return.
    form1->Edit4->setText(QStringLiteral("3"));
    form1->SIN_but->click();
    // Overwrites all 27 edits, hidden rows included, so that the values checked after loading can
    // only have come from the file.
    for (QLineEdit* edit : form2->param_edits) edit->setText(QStringLiteral("1"));
    form2->Timer_edit->setText(QStringLiteral("100"));
    ASSERT_TRUE(form2->load_table(path));
    EXPECT_EQ(form2->module_count(), 9);
    EXPECT_EQ(form2->param_edits[3]->text(), "250");
    EXPECT_EQ(form2->param_edits[9 + 8]->text(), "-320");
    // The last row of the third column was never edited before saving, so this shows that
    // untouched defaults are stored as well.
    EXPECT_EQ(form2->param_edits[18 + 8]->text(), "1500");
    EXPECT_EQ(form2->Timer_edit->text(), "60");
    EXPECT_EQ(form2->Perio_edit->text(), "30");
    EXPECT_TRUE(recorder.messages.isEmpty());

    QFile broken(dir.filePath(QStringLiteral("broken.sine.json")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Well-formed JSON with an acceptable count but no table. The count of 4 differs from the 9 in
    // the window, so a loader that applied it before checking the rest would be caught below.
    broken.write("{\"modules\": 4}");
    // Closing flushes the text to disk before load_table() opens the file by name.
    broken.close();
    EXPECT_FALSE(form2->load_table(broken.fileName()));
    // Fatal, because the next line reads details[0].
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_TRUE(recorder.details[0].contains(QStringLiteral("broken.sine.json")));
    EXPECT_EQ(form2->module_count(), 9) << "a refused file changes nothing";
}

TEST_F(SineWindow, WaveGaitButtonsOnTheMainWindow) {
    form1->DR_but->click();
    // The same opening sequence as the sine gait's, but with a different width for each module:
    // 01f4, 03e8 and 07d0 are 500, 1000 and 2000.
    EXPECT_EQ(peer.received(), QByteArray("SO\rSE00\rSE01\rSE02\rSC\rSW0001f4\rSW0103e8\rSW0207d0\r"));
    EXPECT_TRUE(windows->console.wave_timer().ticking());
    EXPECT_EQ(form1->gait_mode(), WaveMode::Dr);
    // mid(1) leaves out the memo's first line, so only the width frames are compared.
    EXPECT_EQ(form1->Memo1->toPlainText().split(u'\n').mid(1),
              (QStringList{"SW0001f4", "SW0103e8", "SW0207d0"}));
    form1->Button5->click();
    EXPECT_FALSE(windows->console.wave_timer().ticking());
    EXPECT_EQ(peer.received(300), QByteArray());
    form1->PA_but->click();
    // A start after a stop sends the opening sequence again in full. The widths of this gait are
    // 1083, 1500 and 1916.
    EXPECT_EQ(peer.received(), QByteArray("SO\rSE00\rSE01\rSE02\rSC\rSW00043b\rSW0105dc\rSW02077c\r"));
    form1->Button1->click();  // disconnect stops the wave gait
    EXPECT_FALSE(windows->console.wave_timer().ticking());
}

}  // namespace
