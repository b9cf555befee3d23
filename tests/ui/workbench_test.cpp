// The workbench on each screen the suite runs on (see CMakeLists.txt): the
// main window at the left, the workbench in the rest covering none of its
// controls, every companion a panel inside it, the Robot view's floor the
// largest panel on a roomy screen; a saved layout comes back, bounded by the
// screen; "Reset layout" returns to the default.
#include "ui/workbench.h"

#include "console/auto_reconnect.h"
#include "robot_view/robot_view.h"
#include "sim/robot_model.h"
#include "support/console_windows.h"
#include "support/recorders.h"
#include "ui/console_menu.h"
#include "ui/drive_window.h"
#include "ui/placement.h"
#include "ui/port_chooser.h"
#include "ui/profile_window.h"
#include "ui/screen_fit.h"
#include "ui/snake_window.h"
#include "ui/workspace.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace snake;
using namespace snake::testing;

namespace {

std::string text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// The console as the program puts it together, with every companion.
struct Program {
    Program(Station& station, TForm1& form1, PortLister ports)
        : reconnect(station.console()), menu(form1, station, reconnect, std::move(ports)) {
        ui::Workspace& ws = menu.workspace();
        drive = ws.add({QStringLiteral("Drive…"), QKeySequence(QStringLiteral("Ctrl+D")),
                        [&station](QWidget* parent) { return new DriveWindow(station, 9, false, parent); }});
        profile = ws.add({QStringLiteral("Robot profile…"), QKeySequence(QStringLiteral("Ctrl+Shift+R")),
                          [&station](QWidget* parent) { return new ProfileWindow(station, parent); }});
        robot = ws.add(
            {QStringLiteral("Robot view"), QKeySequence(QStringLiteral("Ctrl+R")),
             [](QWidget* parent) { return new RobotView(std::make_shared<sim::RobotModel>(), parent); }},
            ui::Panel::Role::Floor);
    }
    std::vector<int> panels() const { return {robot, menu.script_id(), menu.pose_id(), drive, profile}; }

    AutoReconnect reconnect;
    ConsoleMenu menu;
    int drive = -1, profile = -1, robot = -1;
};

class WorkbenchLayout : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(settings_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir.path());
        QSettings().clear();
        start();
    }
    void TearDown() override { QSettings().clear(); }

    // A run of the program: the main window placed and shown, the Robot view
    // opened at start as with --simulate.
    void start() {
        program = std::make_unique<Program>(windows.station, windows.form1, [this] { return ports; });
        workspace().place_main_window();
        windows.form1.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&windows.form1));
        workspace().open(program->robot);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&workspace().workbench()));
    }
    // The end of the run: the layout is saved, the windows go.
    void stop() {
        program.reset();
        windows.form1.hide();
    }
    ui::Workspace& workspace() { return program->menu.workspace(); }
    QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // The main window's controls, in screen coordinates.
    std::vector<std::pair<QString, QRect>> main_controls() {
        std::vector<std::pair<QString, QRect>> controls;
        for (QWidget* child : windows.form1.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && !child->isWindow())
                controls.emplace_back(child->objectName(),
                                      child->geometry().translated(windows.form1.geometry().topLeft()));
        return controls;
    }

    QTemporaryDir settings_dir;
    MessageRecorder recorder;
    ConsoleWindows windows{QStringLiteral("/dev/null-snake")};
    std::vector<PortInfo> ports;  // what the port chooser lists
    std::unique_ptr<Program> program;
};

TEST_F(WorkbenchLayout, TheMainWindowAtTheLeftTheWorkbenchInTheRestAndEveryCompanionInside) {
    const QRect area = available();
    ui::Workbench& bench = workspace().workbench();
    EXPECT_EQ(bench.windowTitle(), "Snake Console");
    EXPECT_FALSE(bench.windowIcon().isNull());
    EXPECT_EQ(windows.form1.frameGeometry().topLeft(), area.topLeft()) << "the main window at the left";
    EXPECT_EQ(windows.form1.windowTitle(), "SnakeForm");
    EXPECT_TRUE(area.contains(bench.frameGeometry())) << text(bench.frameGeometry()) << " in " << text(area);

    // Every companion opens as a panel inside the workbench, in front.
    for (int id : program->panels()) {
        QWidget* content = workspace().open(id, ui::Workspace::Focus::Take);
        ASSERT_NE(content, nullptr);
        ui::Panel* panel = workspace().panel(id);
        ASSERT_NE(panel, nullptr) << workspace().companion(id).title.toStdString();
        SCOPED_TRACE(panel->windowTitle().toStdString());
        EXPECT_EQ(content->window(), &bench);
        EXPECT_FALSE(content->isWindow());
        EXPECT_TRUE(panel->isVisible() && content->isVisible());
        EXPECT_FALSE(panel->isFloating());
        EXPECT_EQ(panel->accessibleName(), panel->windowTitle());
        EXPECT_TRUE(panel->windowTitle() == workspace().companion(id).title ||
                    panel->windowTitle() + u'…' == workspace().companion(id).title);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&bench));
        EXPECT_TRUE(panel->isAncestorOf(bench.focusWidget())) << "the keyboard is in it";
    }
    EXPECT_TRUE(area.contains(bench.frameGeometry()))
        << "the panels did not make it grow: " << text(bench.frameGeometry());

    // No control of the main window under the workbench where the screen
    // leaves it room beside the main window.
    const QRect main = windows.form1.frameGeometry();
    const bool room =
        std::max(area.right() - main.right(), main.left() - area.left()) >= ui::kLeastWorkbenchWidth;
    if (room) {
        for (const auto& [name, rect] : main_controls())
            EXPECT_FALSE(bench.frameGeometry().intersects(rect)) << "covers " << name.toStdString();
    }

    // On a roomy screen the floor has a row of its own and is the largest panel.
    ui::Panel* floor = workspace().panel(program->robot);
    if (bench.roomy()) {
        workspace().open(program->robot);
        for (int id : program->panels()) {
            ui::Panel* panel = workspace().panel(id);
            if (panel == floor || !panel->isVisible()) continue;
            EXPECT_GT(floor->height(), panel->height()) << panel->windowTitle().toStdString();
            EXPECT_GT(floor->width() * floor->height(), panel->width() * panel->height());
        }
        EXPECT_GE(floor->height(), bench.height() / 2);
    } else {
        // Every panel a tab of one stack: the one opened last in front.
        for (int id : program->panels())
            EXPECT_EQ(bench.dockWidgetArea(workspace().panel(id)), bench.dockWidgetArea(floor));
    }
    EXPECT_TRUE(recorder.messages.isEmpty());
}

// Docked, every panel keeps its keyboard order: Tab from its first control
// goes through each of its controls once before it leaves the panel, and no
// holder the workbench puts around it takes a stop of its own. Esc on any
// of them stops what moves the robot.
TEST_F(WorkbenchLayout, TabGoesThroughEveryControlOfEachPanelAndEscStops) {
    ui::Workbench& bench = workspace().workbench();
    Console& console = windows.console;
    for (int id : program->panels()) {
        QWidget* content = workspace().open(id, ui::Workspace::Focus::Take);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&bench));
        SCOPED_TRACE(workspace().panel(id)->windowTitle().toStdString());
        std::vector<QWidget*> stops;  // what Tab may stop at inside the content
        for (QWidget* w : content->findChildren<QWidget*>())
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
                stops.push_back(w);
        QWidget* first = bench.focusWidget();
        ASSERT_NE(first, nullptr);
        ASSERT_TRUE(first == content || content->isAncestorOf(first)) << first->metaObject()->className();
        std::vector<QWidget*> visited = {first};
        for (size_t i = 1; i < stops.size(); ++i) {
            QTest::keyClick(bench.focusWidget(), Qt::Key_Tab);
            QWidget* now = bench.focusWidget();
            ASSERT_TRUE(content->isAncestorOf(now))
                << "left the panel after " << i << " of " << stops.size() << " controls at "
                << (now ? now->metaObject()->className() : "nothing");
            EXPECT_EQ(std::count(visited.begin(), visited.end(), now), 0) << now->metaObject()->className();
            visited.push_back(now);
        }
        console.wave_timer().set_interval(10'000);
        console.wave_timer().switch_on();
        QTest::keyClick(bench.focusWidget(), Qt::Key_Escape);
        EXPECT_FALSE(console.wave_timer().is_on()) << "Esc in the panel stopped the gait";
    }
    EXPECT_TRUE(recorder.messages.isEmpty());
}

// The port chooser shows every column of its table whole and at least a
// few rows, also where the screen leaves it no free room.
TEST_F(WorkbenchLayout, ThePortChooserFitsItsTable) {
    for (int i = 0; i < 6; ++i)
        ports.push_back({QStringLiteral("ttyUSB%1").arg(i), QStringLiteral("/dev/ttyUSB%1").arg(i),
                         QStringLiteral("FT232R USB UART adapter"),
                         QStringLiteral("Future Technology Devices"), QStringLiteral("A50285BI%1").arg(i),
                         quint16(0x0403), quint16(0x6001)});
    for (int id : program->panels()) workspace().open(id);
    program->menu.choose_port();
    PortChooser* chooser = program->menu.port_chooser();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
    QTableWidget* table = chooser->table;
    EXPECT_TRUE(available().contains(chooser->frameGeometry())) << text(chooser->frameGeometry());
    const int rows_seen = table->viewport()->height() / table->rowHeight(0);
    EXPECT_GE(rows_seen, PortChooser::kLeastRows);
    int columns = 0;
    for (int column = 0; column < table->columnCount(); ++column) columns += table->columnWidth(column);
    EXPECT_LE(columns, table->viewport()->width()) << "no column cut";
    for (int column = 0; column < table->columnCount(); ++column) {
        const QString header = table->horizontalHeaderItem(column)->text();
        EXPECT_GE(table->columnWidth(column), table->fontMetrics().horizontalAdvance(header))
            << header.toStdString();
        EXPECT_GE(table->columnWidth(column),
                  table->fontMetrics().horizontalAdvance(table->item(0, column)->text()))
            << header.toStdString();
    }
    chooser->reject();
}

TEST_F(WorkbenchLayout, ASavedLayoutComesBackAndReset) {
    ui::Workbench* bench = &workspace().workbench();
    for (int id : program->panels()) workspace().open(id);
    // The operator: the workbench smaller, the pose window split off to the
    // left, the Script view floating, the Drive window closed.
    const QRect area = available();
    const QRect chosen(area.topLeft() + QPoint(300, 40), QSize(560, 500));
    bench->move(chosen.topLeft());
    bench->resize(chosen.size());
    bench->addDockWidget(Qt::LeftDockWidgetArea, workspace().panel(program->menu.pose_id()));
    ui::Panel* script = workspace().panel(program->menu.script_id());
    script->setFloating(true);
    const QRect floating(area.topLeft() + QPoint(50, 60), QSize(320, 240));
    script->setGeometry(floating);
    QTest::qWait(20);
    const QRect script_at = script->geometry();
    workspace().panel(program->drive)->close();
    stop();

    start();
    bench = &workspace().workbench();
    for (int id : program->panels()) workspace().open(id);
    EXPECT_EQ(text(QRect(bench->pos(), bench->size())), text(chosen));
    EXPECT_EQ(bench->dockWidgetArea(workspace().panel(program->menu.pose_id())), Qt::LeftDockWidgetArea);
    script = workspace().panel(program->menu.script_id());
    EXPECT_TRUE(script->isFloating());
    EXPECT_EQ(text(script->geometry()), text(script_at));
    EXPECT_EQ(windows.form1.frameGeometry().topLeft(), area.topLeft());

    // "Reset layout": the default again, everything docked.
    windows.form1.move(area.topLeft() + QPoint(100, 30));
    workspace().reset_action()->trigger();
    EXPECT_EQ(windows.form1.frameGeometry().topLeft(), area.topLeft());
    EXPECT_FALSE(script->isFloating());
    EXPECT_NE(bench->dockWidgetArea(workspace().panel(program->menu.pose_id())), Qt::LeftDockWidgetArea);
    EXPECT_EQ(QRect(bench->pos(), bench->size().grownBy(ui::frame_margins(bench))),
              ui::workbench_beside(windows.form1.frameGeometry(), area, 8));
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(WorkbenchLayout, ASavedPlaceOffTheScreenIsPulledBack) {
    const QRect area = available();
    ui::Panel* script = workspace().panel(program->menu.script_id());
    workspace().open(program->menu.script_id());
    script = workspace().panel(program->menu.script_id());
    script->setFloating(true);
    stop();
    // What a settings file may say: anything, from a screen that is gone.
    const QString group = QLatin1String(ui::Workspace::kSettingsGroup);
    QSettings().setValue(group + QStringLiteral("/Workbench/position"), QPoint(area.right() + 3000, -5000));
    QSettings().setValue(group + QStringLiteral("/Workbench/size"), QSize(2147483647, 2147483647));
    QSettings().setValue(group + QStringLiteral("/SnakeForm/position"), QPoint(-9000, area.bottom() + 400));

    start();
    workspace().open(program->menu.script_id());
    script = workspace().panel(program->menu.script_id());
    script->move(area.right() + 2000, area.bottom() + 2000);  // a floating panel left off every screen
    stop();
    start();
    workspace().open(program->menu.script_id());
    script = workspace().panel(program->menu.script_id());
    for (QWidget* w : {static_cast<QWidget*>(&windows.form1), static_cast<QWidget*>(&workspace().workbench()),
                       static_cast<QWidget*>(script)})
        EXPECT_TRUE(area.contains(QRect(w->pos(), w->size().grownBy(ui::frame_margins(w)))))
            << w->windowTitle().toStdString() << ' ' << text(w->frameGeometry()) << " outside " << text(area);
    EXPECT_TRUE(script->isFloating());
}

}  // namespace
