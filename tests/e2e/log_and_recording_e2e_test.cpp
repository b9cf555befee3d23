// The log window's bound, and the recording as the Connect button's menu
// starts and stops it.
#include "console/auto_reconnect.h"
#include "support/console_windows.h"
#include "support/recorders.h"
#include "ui/console_menu.h"

#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace snake;
using namespace snake::testing;

namespace {

// Splitting on the line break keeps empty parts, so an empty log comes back as one empty string,
// not as an empty list.
QStringList shown(const TForm1& form) { return form.Memo1->toPlainText().split(u'\n'); }

// Both ends are included: numbered(3, 10) gives eight lines.
QStringList numbered(int first, int last) {
    QStringList lines;
    for (int i = first; i <= last; ++i) lines << QStringLiteral("line %1").arg(i);
    return lines;
}

TEST(LogBound, TheLogKeepsItsLastLinesAndSaysSoOnceWhereTheRestIs) {
    QTemporaryDir dir;
    // Each case builds its own windows, but both share the directory, so the second case saves to
    // the same path as the first.
    const struct {
        const char* name;
        bool recording;
        const char* notice;
    } cases[] = {
        {"while the line is recorded", true, "older ones are in the recording of the line"},
        {"with no recording", false, "older ones are gone. Right click on Connect, \"Record the line…\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageRecorder recorder;
        // The test never presses Connect; the lines go straight into the log, so no device has to
        // answer.
        ConsoleWindows windows(QStringLiteral("/dev/ttyUSB97"));
        // Declared before the menu that is built on it, and therefore destroyed after it.
        AutoReconnect reconnect(windows.console);
        ConsoleMenu menu(windows.form1, windows.station, reconnect, [] { return std::vector<PortInfo>{}; });
        if (c.recording) {
            // Stands in for the path prompt, so the toggle below starts recording without a
            // dialog.
            menu.ask_record_path = [&] { return dir.filePath(QStringLiteral("line.log")); };
            menu.toggle_recording();
            ASSERT_TRUE(windows.console.recording().running());
        }
        TForm1& form = windows.form1;
        form.set_log_line_limit(10);
        form.show();
        // Left in place, that text would use up one of the ten lines and the bound would be
        // reached a line early.
        windows.console.log().clear_log();  // the log's first text, "Memo1"
        for (int i = 1; i <= 10; ++i) windows.console.log().append_line(QStringLiteral("line %1").arg(i));
        EXPECT_EQ(shown(form), numbered(1, 10)) << "nothing let go yet, nothing said";

        windows.console.log().append_line(QStringLiteral("line 11"));
        const QStringList at_bound = shown(form);
        ASSERT_EQ(at_bound.size(), 10);
        EXPECT_EQ(at_bound.mid(0, 8), numbered(3, 10));
        EXPECT_TRUE(at_bound[8].startsWith(QLatin1String("(last 10 lines kept; ")))
            << at_bound[8].toStdString();
        // Short: a notice as wide as the log would bring a horizontal bar.
        EXPECT_LT(form.Memo1->fontMetrics().horizontalAdvance(at_bound[8]), form.Memo1->viewport()->width());
        // Where the rest is: in the log's tooltip.
        EXPECT_TRUE(form.Memo1->toolTip().contains(QString::fromUtf8(c.notice)))
            << form.Memo1->toolTip().toStdString();
        EXPECT_EQ(at_bound[9], QStringLiteral("line 11"));

        // Long after the notice scrolled away it is not said again.
        for (int i = 12; i <= 40; ++i) windows.console.log().append_line(QStringLiteral("line %1").arg(i));
        // All ten places hold numbered lines; a notice repeated at a later trim would have taken
        // one of them.
        EXPECT_EQ(shown(form), numbered(31, 40));

        // "Save log…" saves what is shown.
        const QString saved = dir.filePath(QStringLiteral("saved.txt"));
        ASSERT_TRUE(menu.save_log(saved));
        QFile file(saved);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The join puts breaks only between lines, so the added one stands for the break that ends
        // the last line of the file.
        EXPECT_EQ(QString::fromUtf8(file.readAll()), numbered(31, 40).join(u'\n') + u'\n');
        EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.join(u'\n').toStdString();
    }
}

// The operator reads the newest line as frames arrive, at and beyond the
// bound, unless they scrolled up; "Newest ↓" brings the end back.
TEST(LogFollow, TheLogShowsItsNewestLineUnlessTheOperatorScrolledUp) {
    MessageRecorder recorder;
    ConsoleWindows windows(QStringLiteral("/dev/ttyUSB97"));
    TForm1& form = windows.form1;
    form.set_log_line_limit(100);
    form.show();
    QScrollBar* bar = form.Memo1->verticalScrollBar();
    QToolButton* newest = form.log_follow().newest_button();
    // Reads what is visible, not what the document ends with: pending events run first so that
    // layout and scrolling are done, then the text block 2 pixels right of and 4 above the
    // viewport's bottom left corner is looked up.
    const auto newest_shown = [&] {
        QApplication::processEvents();
        return form.Memo1->cursorForPosition(form.Memo1->viewport()->rect().bottomLeft() - QPoint(-2, 4))
            .block()
            .text();
    };
    const auto append_up_to = [&](int first, int last) {
        for (int i = first; i <= last; ++i)
            windows.console.log().append_line(QStringLiteral("line %1").arg(i));
    };
    append_up_to(1, 250);  // well past the bound and its notice
    EXPECT_EQ(newest_shown(), QStringLiteral("line 250"));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_FALSE(form.Memo1->horizontalScrollBar()->isVisible()) << "the notice widened the log";
    EXPECT_FALSE(newest->isVisible());

    // Scrolled up on purpose (the wheel): the view stays, the button shows.
    const auto scroll_up = [&] {
        // A wheel notch counts 120, so 360 is three notches, and a positive value scrolls up. The
        // event goes to the viewport, where a scroll area receives its wheel input.
        QWheelEvent up(QPointF(20, 20), form.Memo1->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                       QPoint(0, 360), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(form.Memo1->viewport(), &up);
    };
    scroll_up();
    // The wheel must really have left the end, or the checks below would say nothing about a
    // scrolled-up view.
    ASSERT_LT(bar->value(), bar->maximum());
    // The log is already at its bound, so these ten lines also push old ones out at the top while
    // the view is scrolled up.
    append_up_to(251, 260);
    EXPECT_NE(newest_shown(), QStringLiteral("line 260"));
    EXPECT_TRUE(newest->isVisible());
    EXPECT_EQ(newest->accessibleName(), newest->text());

    QTest::mouseClick(newest, Qt::LeftButton);
    EXPECT_EQ(newest_shown(), QStringLiteral("line 260"));
    EXPECT_FALSE(newest->isVisible());
    append_up_to(261, 270);
    EXPECT_EQ(newest_shown(), QStringLiteral("line 270"));

    // Back at the end by the keys: following again.
    scroll_up();
    ASSERT_TRUE(newest->isVisible());
    // Ctrl+End goes to the log itself, so following must resume without the button being clicked.
    QTest::keyClick(form.Memo1, Qt::Key_End, Qt::ControlModifier);
    append_up_to(271, 280);
    EXPECT_EQ(newest_shown(), QStringLiteral("line 280"));
    EXPECT_FALSE(newest->isVisible());
    EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.join(u'\n').toStdString();
}

TEST(RecordingMenu, APipeNobodyReadsIsRefusedWithAMessageAndTheWindowGoesOn) {
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("line.pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    MessageRecorder recorder;
    ConsoleWindows windows(QStringLiteral("/dev/ttyUSB97"));
    AutoReconnect reconnect(windows.console);
    ConsoleMenu menu(windows.form1, windows.station, reconnect, [] { return std::vector<PortInfo>{}; });
    menu.ask_record_path = [&] { return pipe; };

    menu.toggle_recording();  // with no reader: would wait for one if opened blocking
    EXPECT_FALSE(windows.console.recording().running());
    // Must hold before the first message is indexed below.
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_EQ(recorder.messages[0],
              QStringLiteral("Cannot record the line to %1: nobody reads this pipe: start its reader first")
                  .arg(pipe));

    // With a reader it records, and the menu's second choice stops it.
    const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // The reader was opened non-blocking, which succeeds before any writer exists, so a single
    // thread can open both ends in this order.
    menu.toggle_recording();
    EXPECT_TRUE(windows.console.recording().running());
    menu.toggle_recording();
    EXPECT_FALSE(windows.console.recording().running());
    // Sixteen zeroed bytes, of which at most 15 are filled: the last stays zero and ends the
    // string for the comparison. The expected text is exactly 15 characters long. What was written
    // stays readable after the recording stops, because this end of the pipe is still open.
    char header[16] = {};
    EXPECT_EQ(::read(reader, header, sizeof header - 1), qsizetype(sizeof header - 1));
    EXPECT_STREQ(header, "# recording of ");
    ::close(reader);
    // Still only the refusal: starting and stopping with a reader present adds no message.
    EXPECT_EQ(recorder.messages.size(), 1);
}

}  // namespace
