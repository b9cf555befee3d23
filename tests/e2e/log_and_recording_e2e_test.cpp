// The log window's bound, and the recording as the Connect button's menu
// starts and stops it.
#include "console/auto_reconnect.h"
#include "support/console_windows.h"
#include "support/recorders.h"
#include "ui/console_menu.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace snake;
using namespace snake::testing;

namespace {

// These tests drive the console through its windows and check three views of the same traffic: the
// text in the log window, the file "Save log…" writes, and the recording of the line. The first
// fills the log past a small limit, once while recording and once without, since the notice about
// dropped lines depends on that. The second starts a recording into a named pipe, first with no
// reader and then with one. A MessageRecorder collects the message boxes, so an unexpected one
// fails the test.
QStringList shown(const TForm1& form) { return form.Memo1->toPlainText().split(u'\n'); }

QStringList numbered(int first, int last) {
    QStringList lines;
    for (int i = first; i <= last; ++i) lines << QStringLiteral("line %1").arg(i);
    return lines;
}

TEST(LogBound, TheLogKeepsItsLastLinesAndSaysSoOnceWhereTheRestIs) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        bool recording;
        const char* notice;
    } cases[] = {
        {"while the line is recorded", true, "older frames and replies are in the recording of the line"},
        {"with no recording", false, "older ones are gone. Right click on Connect, \"Record the line…\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageRecorder recorder;
        ConsoleWindows windows(QStringLiteral("/dev/ttyUSB97"));
        AutoReconnect reconnect(windows.console);
        ConsoleMenu menu(windows.form1, windows.station, reconnect, [] { return std::vector<PortInfo>{}; });
        if (c.recording) {
            // Stands in for the question where to record. It has to be set before the toggle,
            // which asks for the path when it starts a recording.
            menu.ask_record_path = [&] { return dir.filePath(QStringLiteral("line.log")); };
            menu.toggle_recording();
            // The notice expected below holds only while a recording runs, so the case stops here
            // if none started.
            ASSERT_TRUE(windows.console.recording().running());
        }
        TForm1& form = windows.form1;
        form.set_log_line_limit(10);
        windows.console.log().clear_log();  // the log's first text, "Memo1"
        for (int i = 1; i <= 10; ++i) windows.console.log().append_line(QStringLiteral("line %1").arg(i));
        EXPECT_EQ(shown(form), numbered(1, 10)) << "nothing let go yet, nothing said";

        windows.console.log().append_line(QStringLiteral("line 11"));
        const QStringList at_bound = shown(form);
        ASSERT_EQ(at_bound.size(), 10);
        EXPECT_EQ(at_bound.mid(0, 8), numbered(3, 10));
        EXPECT_TRUE(at_bound[8].startsWith(QLatin1String("The log keeps its last 10 lines: ")))
            << at_bound[8].toStdString();
        EXPECT_TRUE(at_bound[8].contains(QString::fromUtf8(c.notice))) << at_bound[8].toStdString();
        EXPECT_EQ(at_bound[9], QStringLiteral("line 11"));

        // Long after the notice scrolled away it is not said again.
        for (int i = 12; i <= 40; ++i) windows.console.log().append_line(QStringLiteral("line %1").arg(i));
        EXPECT_EQ(shown(form), numbered(31, 40));

        // "Save log…" saves what is shown.
        const QString saved = dir.filePath(QStringLiteral("saved.txt"));
        ASSERT_TRUE(menu.save_log(saved));
        QFile file(saved);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The file ends its last line with a newline, which the text of the log window does not
        // have.
        EXPECT_EQ(QString::fromUtf8(file.readAll()), numbered(31, 40).join(u'\n') + u'\n');
        EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.join(u'\n').toStdString();
    }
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
    // The count is asserted, not just expected, because the next check indexes the list.
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_EQ(recorder.messages[0],
              QStringLiteral("Cannot record the line to %1: nobody reads this pipe: start its reader first")
                  .arg(pipe));

    // With a reader it records, and the menu's second choice stops it.
    const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
    // A non-blocking open for reading returns at once although no writer has opened the pipe yet.
    ASSERT_GE(reader, 0);
    menu.toggle_recording();
    EXPECT_TRUE(windows.console.recording().running());
    menu.toggle_recording();
    EXPECT_FALSE(windows.console.recording().running());
    // One byte more than the 15 characters expected: read may fill only the first 15, so the last
    // stays zero and ends the string for the comparison. The bytes can still be read after the
    // recording stopped, because the reader has kept the pipe open.
    char header[16] = {};
    EXPECT_EQ(::read(reader, header, sizeof header - 1), qsizetype(sizeof header - 1));
    EXPECT_STREQ(header, "# recording of ");
    ::close(reader);
    // Still the one refusal from the first try; starting and stopping with a reader adds no
    // message.
    EXPECT_EQ(recorder.messages.size(), 1);
}

}  // namespace
