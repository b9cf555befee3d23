// The workspace as the program wires it: every companion window in the
// "Connect" button's menu (right click, Menu key, Shift+F10) with its
// shortcut, made when first opened as a panel of the workbench (a dialog as
// a window of its own), reopened after closing, with the program's icon; Esc
// from any window or panel stops whatever moves the robot; a window the
// program opens leaves the focus where it is; where the operator left a
// dialog is used again, within the screen.
#include "ui/workspace.h"

#include "console/auto_reconnect.h"
#include "profile/profile_store.h"
#include "robot_view/robot_view.h"
#include "sim/robot_model.h"
#include "support/console_windows.h"
#include "support/pty.h"
#include "support/recorders.h"
#include "support/script_files.h"
#include "ui/console_menu.h"
#include "ui/file_dialogs.h"
#include "ui/port_chooser.h"
#include "ui/pose_window.h"
#include "ui/profile_window.h"
#include "ui/script_view.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace snake;
using namespace snake::testing;

namespace {

// Builds the console around one end of a pseudo terminal and lets each test work its windows with
// keys, clicks and menu entries, as an operator would. SetUp adds the Robot view, connects and
// brings the main window to the front, so a test starts with the keyboard there. The tests then
// open companions through the workspace and check visibility, focus, timers and saved places.
// Settings are shared by all the tests, so SetUp and TearDown both clear the workspace's group.
class WorkspaceTest : public ::testing::Test {
protected:
    // A fatal failure here, also one inside activate(), makes GoogleTest skip the test body, so no
    // test runs without a working peer or an active main window.
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        // TearDown alone is not enough: the fixture's members are destroyed after it, and a
        // workspace saves its layout when it goes.
        QSettings().remove(QLatin1String(ui::Workspace::kSettingsGroup));
        // Added after the menu has registered its own companions, so the Robot view gets the last
        // id; the first test's list of titles depends on that order.
        robot = workspace().add(
            {QStringLiteral("Robot view"), QKeySequence(QStringLiteral("Ctrl+R")),
             [](QWidget* parent) { return new RobotView(std::make_shared<sim::RobotModel>(), parent); }},
            ui::Panel::Role::Floor);
        windows.form1.Button1->click();  // connect
        windows.form1.show();
        activate(&windows.form1);
    }
    void TearDown() override { QSettings().remove(QLatin1String(ui::Workspace::kSettingsGroup)); }

    // The assertion leaves only this helper, not the test that called it: a failed activation is
    // reported, but the caller carries on with its next line.
    static void activate(QWidget* window) {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window)) << window->windowTitle().toStdString();
    }
    ui::Workspace& workspace() { return menu.workspace(); }

    // The order of these members matters. The windows need the peer's path, and reconnect and menu
    // hold on to parts of the windows, so each is declared after what it uses; destruction runs
    // the other way and the peer goes last.
    PtyPeer peer;
    MessageRecorder recorder;
    ConsoleWindows windows{peer.path()};
    AutoReconnect reconnect{windows.console};
    // The port lister returns an empty list, so the port chooser does not depend on the devices of
    // the machine running the tests.
    ConsoleMenu menu{windows.form1, windows.station, reconnect, [] { return std::vector<PortInfo>{}; }};
    int robot = -1;
};

// Takes each companion through its whole life: not made yet, opened by shortcut, closed, opened by
// its menu entry and, for a panel, closed from the panel and opened once more. Ids serve as
// indexes into the titles and the menu's actions, so they must start at 0 and follow the order of
// adding.
TEST_F(WorkspaceTest, EveryWindowIsInTheMenuMadeWhenFirstOpenedAndReopensAfterClosing) {
    ui::Workspace& ws = workspace();
    const QStringList titles = {"Choose port…", "Pose window", "Script view", "Robot view"};
    ASSERT_EQ(ws.count(), titles.size());
    QMenu connect_menu;
    ws.add_entries(connect_menu);
    // Four companions and the closing "Reset layout" make five actions.
    ASSERT_EQ(connect_menu.actions().size(), titles.size() + 1);
    EXPECT_EQ(connect_menu.actions().back()->text(), "Reset layout");
    // This compares QAction pointers, not texts: both menus must hold the very same actions in the
    // same order.
    EXPECT_EQ(ws.workbench().windows_menu()->actions(), connect_menu.actions()) << "the workbench's menu too";
    for (int id = 0; id < ws.count(); ++id) {
        const ui::Companion& companion = ws.companion(id);
        SCOPED_TRACE(companion.title.toStdString());
        EXPECT_EQ(companion.title, titles[id]);
        EXPECT_FALSE(companion.shortcut.isEmpty());
        ASSERT_LT(id, connect_menu.actions().size());
        QAction* entry = connect_menu.actions()[id];
        EXPECT_EQ(entry->text(), companion.title);
        EXPECT_EQ(entry->shortcut(), companion.shortcut);
        // window() only looks a companion up. If it made one on demand, this check would fail.
        EXPECT_EQ(ws.window(id), nullptr) << "nothing is made before it is opened";

        // Its shortcut opens it from the main window.
        activate(&windows.form1);
        // Qt matches a shortcut against the active window, and the round before may have left
        // another one in front, hence the activation first.
        QTest::keySequence(&windows.form1, companion.shortcut);
        QWidget* window = ws.window(id);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        const bool dialog = qobject_cast<QDialog*>(window) != nullptr;
        EXPECT_EQ(window->isWindow(), dialog) << "a panel of the workbench, unless a dialog";
        if (!dialog) {
            EXPECT_EQ(window->window(), &ws.workbench());
            ASSERT_NE(ws.panel(id), nullptr);
            EXPECT_TRUE(ws.panel(id)->isVisible());
        }
        EXPECT_TRUE(window->windowIcon().availableSizes().contains(QSize(32, 32))) << "the program's icon";
        // Qt can end the application when the last window with this attribute closes; a companion
        // must not count as such a window.
        EXPECT_FALSE(window->testAttribute(Qt::WA_QuitOnClose)) << "closing it leaves the program running";

        // Closing the content must take its panel along, or an empty panel would stay in the
        // workbench. The reverse way, from panel to content, is tried further down.
        window->close();
        EXPECT_FALSE(window->isVisible());
        if (!dialog) {
            EXPECT_FALSE(ws.panel(id)->isVisible()) << "its panel closed with it";
        }
        entry->trigger();
        EXPECT_TRUE(window->isVisible()) << "its entry opens it again";
        if (!dialog) {
            // Closed from its panel's close button, it opens again as well.
            ws.panel(id)->close();
            EXPECT_FALSE(window->isVisible());
            entry->trigger();
            EXPECT_TRUE(window->isVisible() && ws.panel(id)->isVisible());
        }
        // Closing hides a companion and does not delete it, so pointers to it stay valid and its
        // contents survive.
        EXPECT_EQ(ws.window(id), window) << "the same window, with what it held";
        // The entry has just opened the dialog again. Left open, a modal one would keep the next
        // round's shortcut from reaching the main window.
        if (qobject_cast<QDialog*>(window) != nullptr) qobject_cast<QDialog*>(window)->reject();
    }
    EXPECT_FALSE(windows.form1.windowIcon().isNull());
    EXPECT_FALSE(windows.form2.windowIcon().isNull());
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(WorkspaceTest, EscInEveryWindowStopsTheThreeTimersAndThePosePlayer) {
    Console& console = windows.console;
    PoseWindow& pose = menu.pose_window();
    // The player needs steps to loop through, or playing() could not be true when each round
    // begins.
    ASSERT_GE(pose.sequence().add(PoseStep{200, {{0, 1000}}}), 0);
    ASSERT_GE(pose.sequence().add(PoseStep{200, {{0, 2000}}}), 0);
    windows.form1.Edit4->setText(QStringLiteral("3"));
    // Opens the sine window for three modules; its case below only returns the window and relies
    // on it being shown already.
    windows.form1.SIN_but->click();
    const struct {
        const char* name;
        std::function<QWidget*()> open;
    } cases[] = {
        {"main window", [&] { return &windows.form1; }},
        {"sine window", [&] { return &windows.form2; }},
        {"pose window", [&] { return workspace().open(menu.pose_id(), ui::Workspace::Focus::Take); }},
        {"script view", [&] { return workspace().open(menu.script_id(), ui::Workspace::Focus::Take); }},
        {"robot view", [&] { return workspace().open(robot, ui::Workspace::Focus::Take); }},
        {"floating script view",
         [&] {
             // This case has to stay last. It needs the panel that the docked "script view" case
             // has opened, and it leaves that panel floating.
             workspace().panel(menu.script_id())->setFloating(true);
             return workspace().open(menu.script_id(), ui::Workspace::Focus::Take);
         }},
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
        // Started afresh in each round, because Esc in the round before has stopped all of them.
        for (TickTimer* timer : {&console.wave_timer(), &console.script_timer(), &console.sine_timer()}) {
            timer->set_interval(10'000);
            timer->switch_on();
        }
        pose.play_loop();
        // Proves that everything moves before the key is pressed; a mover that never started would
        // otherwise pass the check after Esc.
        for (const auto& m : movers) ASSERT_TRUE(m.moving()) << m.name;
        activate(window->window());
        // In a panel, Esc goes to the control that has the keyboard in its window.
        QWidget* target = window->isWindow() ? window : window->window()->focusWidget();
        ASSERT_NE(target, nullptr);
        // Focus::Take must have put the keyboard inside this very panel. With the focus in a
        // neighbouring panel, Esc could still stop everything and the round would prove nothing
        // about this one.
        EXPECT_TRUE(target == window || window->isAncestorOf(target))
            << target->metaObject()->className() << " in " << target->window()->windowTitle().toStdString();
        QTest::keyClick(target, Qt::Key_Escape);
        for (const auto& m : movers) EXPECT_FALSE(m.moving()) << m.name << " still moves";
    }
    EXPECT_TRUE(recorder.messages.isEmpty());
}

// The wave timer is the witness: Esc from a panel would stop it, so finding it still on shows that
// the dialog used up the key.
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
    // Stands in for the file dialog and answers at once with the script's path; an empty answer
    // would mean cancelled.
    form.OpenDialog1 = [path] { return path; };
    // click() does not move the focus by itself, so the button gets it explicitly, to be compared
    // afterwards.
    form.Button6->setFocus();
    form.Button6->click();  // read: the script view opens
    QWidget* view = workspace().window(menu.script_id());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    // Activation arrives through the event loop. Without this wait, a window that takes the focus
    // a moment later would go unnoticed.
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activeWindow(), &form);
    EXPECT_EQ(QApplication::focusWidget(), form.Button6) << "the next key still goes to the main window";
    // The operator's own choice takes the focus.
    workspace().action(menu.pose_id())->trigger();
    QWidget* pose = workspace().window(menu.pose_id());
    // The pose window is a child inside the workbench; it counts as active once the window that
    // holds it is.
    EXPECT_TRUE(QTest::qWaitForWindowActive(pose));
}

TEST_F(WorkspaceTest, TheOperatorsPlaceOfADialogIsUsedAgainWithinTheScreen) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget* chooser = workspace().open(menu.chooser_id());
    ASSERT_NE(chooser, nullptr);
    // Differs from the opening size by 20 and 10 pixels, so that a chooser merely opening at its
    // default size cannot pass.
    const QRect chosen(available.topLeft() + QPoint(40, 30), chooser->size() + QSize(20, 10));
    chooser->move(chosen.topLeft());
    chooser->resize(chosen.size());
    chooser->close();
    // Moved while closed, so only a place that was saved on closing and applied on opening can
    // bring it back.
    chooser->move(available.topLeft() + QPoint(200, 200));  // anything but where the operator left it
    workspace().open(menu.chooser_id());
    EXPECT_EQ(QRect(chooser->pos(), chooser->size()), chosen);

    // What the settings say is bounded by the screen: from a file, anything goes.
    chooser->close();
    // Must be the key under which the workspace keeps the chooser's place; with another one the
    // cases below would never be read.
    const QString key = QLatin1String(ui::Workspace::kSettingsGroup) + QStringLiteral("/Chooseport");
    // In "huge", x is only 647 below the largest 32-bit int, so adding the width to it overflows
    // unless the values are bounded first. "Off every screen" has a plausible size and only a
    // wrong place; "negative size" has to be raised to a usable one.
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
        // Written while the chooser is closed: closing saves its place and would overwrite these
        // values, opening reads them.
        QSettings().setValue(key + QStringLiteral("/position"), c.position);
        QSettings().setValue(key + QStringLiteral("/size"), c.size);
        workspace().open(menu.chooser_id());
        EXPECT_TRUE(available.contains(chooser->frameGeometry()))
            << chooser->frameGeometry().x() << ',' << chooser->frameGeometry().y() << ' '
            << chooser->frameGeometry().width() << 'x' << chooser->frameGeometry().height();
        EXPECT_GE(chooser->width(), chooser->minimumSizeHint().width());
        chooser->close();
    }
}

// The folder a file dialog opened in, and the file name it proposed; the
// dialog is cancelled.
struct DialogSeen {
    QString folder;
    // Stays empty when the dialog proposes no name.
    QString file;
};
// ask() blocks in the dialog's own event loop, so a timer started beforehand has to look at the
// dialog and cancel it from within. If no file dialog comes up, both fields stay empty and the
// caller's comparison of folders fails.
DialogSeen seen_dialog(const std::function<QString()>& ask) {
    DialogSeen seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            seen.folder = dialog->directory().absolutePath();
            const QStringList files = dialog->selectedFiles();
            // With no name proposed, Qt may return the folder itself as the selection. For /tmp/a
            // that gives the parent /tmp, which differs from the folder seen, so it is not
            // mistaken for a file name.
            if (!files.isEmpty() && QFileInfo(files.first()).absolutePath() == seen.folder)
                seen.file = QFileInfo(files.first()).fileName();
            dialog->reject();
        }
    });
    poll.start();
    EXPECT_TRUE(ask().isEmpty()) << "cancelled";
    return seen;
}

// Each kind of file in the folder last used for it: reading a script does
// not start among the robot profiles, and "Save as…" of a profile proposes
// its name.
TEST_F(WorkspaceTest, FileDialogsOpenInTheFolderLastUsedForTheirKind) {
    QTemporaryDir scripts, robots;
    ASSERT_TRUE(scripts.isValid() && robots.isValid());
    QSettings().remove(QStringLiteral("Folders"));
    QStandardPaths::setTestModeEnabled(true);  // never the user's own folder
    // The folder must exist, or the dialog could not open in it and would show another one.
    ASSERT_TRUE(QDir().mkpath(robots_folder()));
    ProfileWindow profile(windows.station);
    profile.robot_name->setText(QStringLiteral("lab snake"));
    EXPECT_EQ(seen_dialog(profile.ask_save_path).folder.toStdString(),
              QFileInfo(robots_folder()).absoluteFilePath().toStdString())
        << "profiles start in the robots folder";
    // Only the folder of this path counts; lab.json itself is never created.
    ui::remember_folder(ui::file_kind::kRobots, robots.filePath("lab.json"));  // a profile loaded there
    // No script folder is remembered yet, so this checks only that the robots' folder does not
    // leak into the other kind.
    EXPECT_NE(seen_dialog(windows.form1.OpenDialog1).folder, QFileInfo(robots.path()).absoluteFilePath())
        << "\"read\" does not start among the profiles";
    ui::remember_folder(ui::file_kind::kScripts, scripts.filePath("swing.sna"));  // a script read there

    const QString scripts_folder = QFileInfo(scripts.path()).absoluteFilePath();
    const QString robots_folder_used = QFileInfo(robots.path()).absoluteFilePath();
    // Three dialogs share the scripts' folder and two the robots'. An empty file means that the
    // proposed name is not checked.
    const struct {
        const char* name;
        std::function<QString()> ask;
        QString folder;
        QString file;
    } cases[] = {
        {"read", windows.form1.OpenDialog1, scripts_folder, {}},
        {"pose export", menu.pose_window().ask_export_path, scripts_folder, {}},
        {"pose import", menu.pose_window().ask_import_path, scripts_folder, {}},
        {"profile load", profile.ask_load_path, robots_folder_used, {}},
        {"profile save as", profile.ask_save_path, robots_folder_used, QStringLiteral("lab snake.json")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DialogSeen seen = seen_dialog(c.ask);
        EXPECT_EQ(seen.folder.toStdString(), c.folder.toStdString());
        if (!c.file.isEmpty()) {
            EXPECT_EQ(seen.file.toStdString(), c.file.toStdString());
        }
    }
    // TearDown clears only the workspace's group, so the remembered folders are removed here.
    QSettings().remove(QStringLiteral("Folders"));
}

// The Menu key reaches the button as a context menu event from the window
// system (not from the offscreen platform); Shift+F10 is the console's own.
TEST_F(WorkspaceTest, ShiftF10OnConnectOpensItsMenu) {
    activate(&windows.form1);
    windows.form1.Button1->setFocus();
    QStringList shown;
    // Queued before the key press: a menu that runs its own event loop holds keyClick until it
    // closes, and only a timer already waiting can read and close it.
    QTimer::singleShot(0, [&shown] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            for (QAction* entry : popup->actions()) shown << entry->text();
            popup->close();
        }
    });
    QTest::keyClick(windows.form1.Button1, Qt::Key_F10, Qt::ShiftModifier);
    // "Record the line…" is not one of the workspace's entries, so finding it shows that the
    // button's menu holds more than the companions.
    for (const char* entry : {"Choose port…", "Robot view", "Reset layout", "Record the line…"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(entry)))
            << entry << " not in " << shown.join(", ").toStdString();
    // Only on the button: elsewhere Shift+F10 opens nothing.
    shown.clear();
    windows.form1.SOBut->setFocus();
    QTimer::singleShot(0, [&shown] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            shown << QStringLiteral("a menu");
            popup->close();
        }
    });
    QTest::keyClick(windows.form1.SOBut, Qt::Key_F10, Qt::ShiftModifier);
    // With no menu open, nothing else runs the queued look; without this wait the list would be
    // empty simply because nobody had looked.
    QTest::qWait(10);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(windows.form1.Button1->toolTip().contains("Shift+F10"));
}

}  // namespace
