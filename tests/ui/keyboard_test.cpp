// The console from the keyboard alone: the focus starts on "Connect", not in
// the log; Tab visits every control in the order the eye reads the window
// and leaves the log without typing into it; a focused button is pressed
// with the space bar.
#include "support/console_windows.h"
#include "support/pty.h"
#include "support/recorders.h"
#include "ui/sinfo_window.h"
#include "ui/snake_window.h"

#include <QApplication>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace snake;
using namespace snake::testing;

namespace {

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        windows.form1.show();
        activate(&windows.form1);
    }
    static void activate(QWidget* window) {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    // The object names Tab visits from the focus, once round the window.
    static QStringList tab_round(QWidget* window) {
        QStringList visited;
        QWidget* start = QApplication::focusWidget();
        if (start == nullptr) return visited;
        visited << start->objectName();
        for (int i = 0; i < 200; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (now == start || now == nullptr || now->window() != window) break;
            visited << now->objectName();
        }
        return visited;
    }

    PtyPeer peer;
    MessageRecorder recorder;
    ConsoleWindows windows{peer.path()};
};

TEST_F(Keyboard, FocusStartsOnConnectAndTheSpaceBarPressesIt) {
    TForm1& form = windows.form1;
    EXPECT_EQ(QApplication::focusWidget(), form.Button1) << "not in the log";
    // Its focus frame shows from the start, not only after the first Tab:
    // the style draws it for a focused control after a keyboard focus change.
    QApplication::processEvents();
    QStyleOptionButton option;
    option.initFrom(form.Button1);
    EXPECT_TRUE(option.state & QStyle::State_HasFocus);
    EXPECT_TRUE(option.state & QStyle::State_KeyboardFocusChange) << "no focus frame until Tab";
    QTest::keyClick(form.Button1, Qt::Key_Space);
    EXPECT_EQ(form.Button1->text(), "Disconnect");
    form.SOBut->setFocus();
    QTest::keyClick(form.SOBut, Qt::Key_Space);
    EXPECT_EQ(peer.received(), QByteArray("SO\r"));
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(Keyboard, TabFollowsTheLayoutOfEachWindowAndReachesEveryControl) {
    TForm1& form1 = windows.form1;
    TForm2& form2 = windows.form2;
    form1.Button1->click();  // connected: every command button takes the focus
    for (int i = 0; i < 10; ++i) form1.channel_button(i)->setObjectName(QStringLiteral("Ch%1").arg(i));
    for (int i = 0; i < 27; ++i) form2.param_edits[size_t(i)]->setObjectName(QStringLiteral("p%1").arg(i));

    // Main window: the left column top to bottom (the cycle test's fields on
    // YT's line), the gait buttons beside the script buttons, the channels
    // and their fields, the log, and the bottom line left to right.
    QStringList main_order = {"SOBut",   "SFBut",    "SEBut",    "SDBut",   "SCBut",  "SGBut",
                              "SWBut",   "YTBut",    "Edit2",    "Edit3",   "YFBut",  "Button6",
                              "Button7", "STEP_but", "AUTO_but", "SIN_but", "DR_but", "PA_but"};
    // The channel group is one stop: Tab enters it, the arrow keys move
    // within it.
    main_order << "Ch0"
               << "Edit1"
               << "Edit4"
               << "Memo1"
               << "DBox"
               << "Button5"
               << "FEBut"
               << "Button1";
    form1.SOBut->setFocus();
    EXPECT_EQ(tab_round(&form1).join(u' ').toStdString(), main_order.join(u' ').toStdString());

    // Sine window: the table row by row, then the two fields on its right,
    // then the buttons below.
    form1.Edit4->setText(QStringLiteral("2"));
    form1.SIN_but->click();
    activate(&form2);
    QStringList sine_order = {"p0",         "p9",         "p18",     "p1",      "p10",    "p19",
                              "Timer_edit", "Perio_edit", "Button1", "Button2", "Button3"};
    form2.param_edits[0]->setFocus();
    EXPECT_EQ(tab_round(&form2).join(u' ').toStdString(), sine_order.join(u' ').toStdString())
        << "hidden rows are skipped";
}

TEST_F(Keyboard, TabLeavesTheLogWithoutTypingIntoIt) {
    TForm1& form = windows.form1;
    const QString before = form.Memo1->toPlainText();
    form.Memo1->setFocus();
    QTest::keyClick(form.Memo1, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), form.Memo1);
    EXPECT_EQ(form.Memo1->toPlainText(), before);
    form.Memo1->setFocus();
    QTest::keyClick(form.Memo1, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_NE(QApplication::focusWidget(), form.Memo1) << "and Shift+Tab, as before";
    EXPECT_EQ(form.Memo1->toPlainText(), before);
}

}  // namespace
