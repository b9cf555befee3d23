// The workspace as the program wires it: every companion window in the
// "Connect" button's menu with its shortcut, made when first opened, reopened
// after closing, with the program's icon; Esc from any window stops whatever
// moves the robot; a window the program opens leaves the focus where it is;
// where the operator left a window is used again, within the screen.
#include "ui/workspace.h"

#include "console/auto_reconnect.h"
#include "robot_view/robot_view.h"
#include "sim/robot_model.h"
#include "support/console_windows.h"
#include "support/pty.h"
#include "support/recorders.h"
#include "support/script_files.h"
#include "ui/console_menu.h"
#include "ui/port_chooser.h"
#include "ui/pose_window.h"
#include "ui/script_view.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

using namespace snake;
using namespace snake::testing;

namespace {

class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        QSettings().remove(QLatin1String(ui::Workspace::kSettingsGroup));
        robot = workspace().add(
            {QStringLiteral("Robot view"), QKeySequence(QStringLiteral("Ctrl+R")),
             [](QWidget* parent) { return new RobotView(std::make_shared<sim::RobotModel>(), parent); }});
        windows.form1.Button1->click();  // connect
        windows.form1.show();
        activate(&windows.form1);
    }
    void TearDown() override { QSettings().remove(QLatin1String(ui::Workspace::kSettingsGroup)); }

    static void activate(QWidget* window) {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << window->windowTitle().toStdString();
    }
    ui::Workspace& workspace() { return menu.workspace(); }

    PtyPeer peer;
    MessageRecorder recorder;
    ConsoleWindows windows{peer.path()};
    AutoReconnect reconnect{windows.console};
    ConsoleMenu menu{windows.form1, windows.console, reconnect, [] { return std::vector<PortInfo>{}; }};
    int robot = -1;
};

TEST_F(WorkspaceTest, EveryWindowIsInTheMenuMadeWhenFirstOpenedAndReopensAfterClosing) {
    ui::Workspace& ws = workspace();
    const QStringList titles = {"Choose port…", "Pose window", "Script view", "Robot view"};
    ASSERT_EQ(ws.count(), titles.size());
    QMenu connect_menu;
    ws.add_entries(connect_menu);
    for (int id = 0; id < ws.count(); ++id) {
        const ui::Companion& companion = ws.companion(id);
        SCOPED_TRACE(companion.title.toStdString());
        EXPECT_EQ(companion.title, titles[id]);
        EXPECT_FALSE(companion.shortcut.isEmpty());
        ASSERT_LT(id, connect_menu.actions().size());
        QAction* entry = connect_menu.actions()[id];
        EXPECT_EQ(entry->text(), companion.title);
        EXPECT_EQ(entry->shortcut(), companion.shortcut);
        EXPECT_EQ(ws.window(id), nullptr) << "nothing is made before it is opened";

        // Its shortcut opens it from the main window.
        activate(&windows.form1);
        QTest::keySequence(&windows.form1, companion.shortcut);
        QWidget* window = ws.window(id);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->isWindow());
        EXPECT_TRUE(window->windowIcon().availableSizes().contains(QSize(32, 32))) << "the program's icon";
        EXPECT_FALSE(window->testAttribute(Qt::WA_QuitOnClose)) << "closing it leaves the program running";

        window->close();
        EXPECT_FALSE(window->isVisible());
        entry->trigger();
        EXPECT_TRUE(window->isVisible()) << "its entry opens it again";
        EXPECT_EQ(ws.window(id), window) << "the same window, with what it held";
        if (qobject_cast<QDialog*>(window) != nullptr) qobject_cast<QDialog*>(window)->reject();
    }
    EXPECT_FALSE(windows.form1.windowIcon().isNull());
    EXPECT_FALSE(windows.form2.windowIcon().isNull());
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(WorkspaceTest, EscInEveryWindowStopsTheThreeTimersAndThePosePlayer) {
    Console& console = windows.console;
    PoseWindow& pose = menu.pose_window();
    ASSERT_GE(pose.sequence().add(PoseStep{200, {{0, 1000}}}), 0);
    ASSERT_GE(pose.sequence().add(PoseStep{200, {{0, 2000}}}), 0);
    windows.form1.Edit4->setText(QStringLiteral("3"));
    windows.form1.SIN_but->click();
    const struct {
        const char* name;
        std::function<QWidget*()> open;
    } cases[] = {
        {"main window", [&] { return &windows.form1; }},
        {"sine window", [&] { return &windows.form2; }},
        {"pose window", [&] { return workspace().open(menu.pose_id()); }},
        {"script view", [&] { return workspace().open(menu.script_id()); }},
        {"robot view", [&] { return workspace().open(robot); }},
    };
    const struct {
        const char* name;
        std::function<bool()> moving;
    } movers[] = {
        {"wave gait timer", [&] { return console.wave_timer().is_on(); }},
        {"script timer", [&] { return console.script_timer().is_on(); }},
        {"sine gait timer", [&] { return console.sine_timer().is_on(); }},
        {"pose player", [&] { return pose.player().playing(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* window = c.open();
        ASSERT_NE(window, nullptr);
        for (TickTimer* timer : {&console.wave_timer(), &console.script_timer(), &console.sine_timer()}) {
            timer->set_interval(10'000);
            timer->switch_on();
        }
        pose.play_loop();
        for (const auto& m : movers) ASSERT_TRUE(m.moving()) << m.name;
        activate(window);
        QTest::keyClick(window, Qt::Key_Escape);
        for (const auto& m : movers) EXPECT_FALSE(m.moving()) << m.name << " still moves";
    }
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(WorkspaceTest, ADialogKeepsEscForClosingItself) {
    Console& console = windows.console;
    menu.choose_port();
    PortChooser* chooser = menu.port_chooser();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(chooser->isVisible());
    console.wave_timer().set_interval(10'000);
    console.wave_timer().switch_on();
    activate(chooser);
    QTest::keyClick(chooser, Qt::Key_Escape);
    EXPECT_FALSE(chooser->isVisible()) << "Esc closed the dialog";
    EXPECT_TRUE(console.wave_timer().is_on()) << "and did not reach past it";
    console.stop_everything();
}

TEST_F(WorkspaceTest, AWindowTheProgramOpensLeavesTheFocusWhereItIs) {
    ScriptFiles files;
    const QString path = files.write("SO\nSC\n");
    TForm1& form = windows.form1;
    form.OpenDialog1 = [path] { return path; };
    form.Button6->setFocus();
    form.Button6->click();  // read: the script view opens
    QWidget* view = workspace().window(menu.script_id());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activeWindow(), &form);
    EXPECT_EQ(QApplication::focusWidget(), form.Button6) << "the next key still goes to the main window";
    // The operator's own choice takes the focus.
    workspace().action(menu.pose_id())->trigger();
    QWidget* pose = workspace().window(menu.pose_id());
    EXPECT_TRUE(QTest::qWaitForWindowActive(pose));
}

TEST_F(WorkspaceTest, TheOperatorsPlaceIsUsedAgainWithinTheScreen) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget* view = workspace().open(menu.script_id());
    ASSERT_NE(view, nullptr);
    const QRect chosen(available.topLeft() + QPoint(40, 30), QSize(300, 260));
    view->move(chosen.topLeft());
    view->resize(chosen.size());
    view->close();
    view->move(available.topLeft() + QPoint(200, 200));  // anything but where the operator left it
    workspace().open(menu.script_id());
    EXPECT_EQ(QRect(view->pos(), view->size()), chosen);

    // What the settings say is bounded by the screen: from a file, anything goes.
    view->close();
    const QString key = QLatin1String(ui::Workspace::kSettingsGroup) + QStringLiteral("/Scriptview");
    const struct {
        const char* name;
        QPoint position;
        QSize size;
    } cases[] = {
        {"huge", {2147483000, -2147483000}, {2147483647, 2147483647}},
        {"off every screen", {available.right() + 5000, available.bottom() + 5000}, {300, 260}},
        {"negative size", {10, 10}, {-50, -50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().setValue(key + QStringLiteral("/position"), c.position);
        QSettings().setValue(key + QStringLiteral("/size"), c.size);
        workspace().open(menu.script_id());
        EXPECT_TRUE(available.contains(view->frameGeometry()))
            << view->frameGeometry().x() << ',' << view->frameGeometry().y() << ' '
            << view->frameGeometry().width() << 'x' << view->frameGeometry().height();
        EXPECT_GE(view->width(), view->minimumSizeHint().width());
        view->close();
    }
}

}  // namespace
