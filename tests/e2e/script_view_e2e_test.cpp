// The script view: after "read" it shows the file's lines and the rows they
// became, and marks the row being executed while "Step" and "Auto" run.
#include "console/auto_reconnect.h"
#include "support/console_windows.h"
#include "support/pty.h"
#include "support/recorders.h"
#include "support/script_files.h"
#include "ui/console_menu.h"
#include "ui/script_view.h"

#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>

using namespace snake;
using namespace snake::testing;

namespace {

// The console's windows and menu on a pseudo-terminal, and "read" of a
// script written on the spot.
class ScriptViewAfterRead : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        windows = std::make_unique<ConsoleWindows>(peer.path());
        reconnect = std::make_unique<AutoReconnect>(windows->console);
        menu = std::make_unique<ConsoleMenu>(windows->form1, windows->station, *reconnect,
                                             [] { return std::vector<PortInfo>{}; });
    }
    void read(const char* script) {
        const QString path = files.write(script);
        windows->form1.OpenDialog1 = [path] { return path; };
        windows->form1.Button6->click();  // read
    }

    PtyPeer peer;
    MessageRecorder recorder;
    ScriptFiles files;
    std::unique_ptr<ConsoleWindows> windows;
    std::unique_ptr<AutoReconnect> reconnect;
    std::unique_ptr<ConsoleMenu> menu;
};

TEST_F(ScriptViewAfterRead, OpensAfterReadAndMarksTheRowBeingExecuted) {
    TForm1& form = windows->form1;
    form.Button1->click();
    read("; two swings\ntimer 20\nDO 2\nSW 0 1000\nSW 0 2000\nOD\nSC\n");

    ScriptView& view = menu->script_view();
    ASSERT_TRUE(view.isVisible()) << "the view opens after read";
    ASSERT_EQ(view.lines->rowCount(), 7);
    EXPECT_EQ(view.lines->item(3, 1)->text(), "4");
    EXPECT_EQ(view.lines->item(3, 2)->text(), "SW 0 1000");
    EXPECT_EQ(view.lines->item(3, 3)->text(), "2") << "line 4 became row 2";
    EXPECT_EQ(view.lines->item(0, 3)->text(), "") << "a comment adds no row";
    EXPECT_EQ(view.marked_line(), -1);

    form.Button7->click();  // Reset
    // Each step begins at the row it carries out first: TIMER (with DO), then
    // the SW rows, the OD with the jump back, and SC.
    const int marked_after_step[] = {1, 3, 4, 3, 4, 6};
    for (int expected : marked_after_step) {
        form.STEP_but->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.marked_line() == expected; }, 1000))
            << "expected line " << expected + 1 << ", marked " << view.marked_line() + 1;
        EXPECT_EQ(view.lines->item(expected, 0)->text(), QStringLiteral("▶"));
    }
    form.Button7->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.marked_line() == -1; }, 1000)) << "Reset clears the mark";

    form.AUTO_but->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.marked_line() == 6; }, 3000))
        << "Auto walks to the last row";
    EXPECT_TRUE(recorder.messages.isEmpty() || recorder.messages == QStringList{" Skript abgearbeitet"});
}

TEST_F(ScriptViewAfterRead, MarksTheLineWhereLoadingStopped) {
    read("SO\nSW 0 1000\nSW 1 <b>x</b>\nSC\n");

    ScriptView& view = menu->script_view();
    ASSERT_EQ(view.lines->rowCount(), 3) << "the lines up to where loading stopped";
    EXPECT_EQ(view.stopped_line(), 2);
    EXPECT_EQ(view.lines->item(2, 0)->text(), QStringLiteral("✖"));
    EXPECT_EQ(view.lines->item(2, 2)->text(), "SW 1 <b>x</b>");
    EXPECT_EQ(view.status->text(),
              "2 rows from 3 lines; loading stopped at line 3: \"<B>X</B>\" is not a number (width of SW)");
    EXPECT_EQ(view.status->textFormat(), Qt::PlainText);
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_TRUE(recorder.messages[0].startsWith("Loading stopped at line 3:"));

    read("SO\n");
    EXPECT_EQ(view.stopped_line(), -1) << "a script read whole has no such mark";
    EXPECT_EQ(view.lines->item(0, 0)->text(), QString());
}

TEST_F(ScriptViewAfterRead, ARowTheProfileRefusesStopsAutoAndIsMarked) {
    // A head whose limits leave out 1500: SC cannot centre it.
    RobotProfile offset;
    offset.channels[0].lowest = 1600;
    offset.channels[0].highest = 2000;
    offset.channels[0].trim = 300;
    windows->console.set_profile(offset);
    TForm1& form = windows->form1;
    form.Button1->click();
    read("timer 100\nSO\nSC\nSW 1 1400\nSW 1 1600\n");
    form.Button7->click();  // Reset
    form.AUTO_but->click();

    ScriptView& view = menu->script_view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.refused_line() == 2; }, 3000))
        << "marked " << view.marked_line() + 1;
    EXPECT_EQ(view.lines->item(2, 0)->text(), QStringLiteral("✖"));
    EXPECT_FALSE(windows->console.script_timer().is_on());
    ASSERT_EQ(recorder.messages.size(), 1) << recorder.messages.join('|').toStdString();
    EXPECT_TRUE(recorder.messages[0].contains("Channel 0")) << recorder.messages[0].toStdString();
    EXPECT_EQ(recorder.details[0], "Line 3: SC");
    // Nothing after the refused row goes out, and the run does not claim
    // to have ended.
    QTest::qWait(400);
    EXPECT_EQ(recorder.messages.size(), 1) << recorder.messages.join('|').toStdString();
    // Without blocking: read what came, no more.
    ::fcntl(peer.master(), F_SETFL, ::fcntl(peer.master(), F_GETFL) | O_NONBLOCK);
    const std::string sent = read_bytes(peer.master(), 4096, 200);
    EXPECT_EQ(sent.find("SW01"), std::string::npos) << "rows after the refused one were sent: " << sent;
    EXPECT_NE(sent.find("SO"), std::string::npos) << sent;
}

}  // namespace
