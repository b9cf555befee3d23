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

#include <QAbstractButton>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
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
                        [&station](QWidget* parent) { return new DriveWindow(station, 9, false, parent); }},
                       ui::Panel::Role::Steering);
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

    // On a roomy screen the floor has a row of its own (the Drive beside it)
    // and is the largest panel.
    ui::Panel* floor = workspace().panel(program->robot);
    if (bench.roomy()) {
        workspace().open(program->robot);
        for (int id : program->panels()) {
            ui::Panel* panel = workspace().panel(id);
            if (panel == floor || !panel->isVisible()) continue;
            // The Drive shares the floor's row, beside it; the rest are below.
            if (panel->role() == ui::Panel::Role::Steering)
                EXPECT_EQ(floor->height(), panel->height());
            else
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
    const QRect floating(area.topLeft() + QPoint(area.width() - 330, 60), QSize(320, 240));
    script->setGeometry(floating);
    QTest::qWait(20);
    const QRect script_at = script->geometry();
    // Where the screen leaves no room beside the main window, a floating
    // panel would cover its controls: it comes back docked.
    const bool over_main = QRect(script_at.topLeft(), script_at.size().grownBy(ui::frame_margins(script)))
                               .intersects(windows.form1.frameGeometry());
    workspace().panel(program->drive)->close();
    stop();

    start();
    bench = &workspace().workbench();
    for (int id : program->panels()) workspace().open(id);
    EXPECT_EQ(text(QRect(bench->pos(), bench->size())), text(chosen));
    EXPECT_EQ(bench->dockWidgetArea(workspace().panel(program->menu.pose_id())), Qt::LeftDockWidgetArea);
    script = workspace().panel(program->menu.script_id());
    EXPECT_NE(script->isFloating(), over_main);
    if (!over_main) {
        EXPECT_EQ(text(script->geometry()), text(script_at));
    }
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

// On a screen 1600 pixels wide and more the Drive opens beside the Robot
// view's floor, both seen at once, the Drive whole (its readout and keys'
// line uncut); on a narrower one they share the one stack of tabs.
TEST_F(WorkbenchLayout, TheDriveOpensBesideTheFloorWhereTheScreenIsWide) {
    workspace().open(program->robot);
    DriveWindow* drive = qobject_cast<DriveWindow*>(workspace().open(program->drive));
    ASSERT_NE(drive, nullptr);
    QTest::qWait(20);
    ui::Panel* floor = workspace().panel(program->robot);
    ui::Panel* steering = workspace().panel(program->drive);
    ui::Workbench& bench = workspace().workbench();
    if (available().width() < ui::Workbench::kSideBySideWidth) {
        EXPECT_TRUE(bench.tabifiedDockWidgets(floor).contains(steering));
        return;
    }
    EXPECT_TRUE(floor->isVisible() && steering->isVisible());
    EXPECT_FALSE(bench.tabifiedDockWidgets(floor).contains(steering)) << "side by side, not tabs";
    EXPECT_GE(steering->geometry().left(), floor->geometry().right()) << "the Drive right of the floor";
    EXPECT_GE(floor->width(), 560) << "the Robot view's narrowest";
    // The Drive whole: its readout and keys' line inside what the panel shows.
    const QWidget* viewport = drive->parentWidget();
    while (viewport != nullptr && viewport->objectName() != QLatin1String("qt_scrollarea_viewport"))
        viewport = viewport->parentWidget();
    ASSERT_NE(viewport, nullptr);
    for (const QWidget* w : std::initializer_list<const QWidget*>{
             drive->keys_line, drive->gamepad_readout, drive->skipped_readout, drive->halt_button}) {
        const QRect shown(w->mapTo(viewport, QPoint(0, 0)), w->size());
        EXPECT_TRUE(viewport->rect().contains(shown)) << w->objectName().toStdString() << ' ' << text(shown);
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
        }
    }
}

// Every panel, in front in the workbench as it opens at first: nothing cut
// on a screen 1366 pixels wide and more. The panel is as wide as its
// content needs (no sideways scrolling), and every text of a control fits
// the control (a label, button or box at least as wide as its text needs).
TEST_F(WorkbenchLayout, EveryPanelShowsItsControlsWhole) {
    if (available().width() < 1366) GTEST_SKIP() << "a screen narrower than the panels are made for";
    for (int id : program->panels()) {
        QWidget* content = workspace().open(id, ui::Workspace::Focus::Take);
        ASSERT_NE(content, nullptr);
        QTest::qWait(20);
        ui::Panel* panel = workspace().panel(id);
        SCOPED_TRACE(panel->windowTitle().toStdString());
        const auto* scroll = qobject_cast<const QScrollArea*>(panel->widget());
        ASSERT_NE(scroll, nullptr);
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible())
            << "content " << content->minimumSizeHint().width() << " px in " << scroll->viewport()->width();
        for (QWidget* w : content->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(content) || w->isWindow()) continue;
            QString shown;
            if (const auto* label = qobject_cast<const QLabel*>(w); label && !label->wordWrap())
                shown = label->text();
            else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
                shown = button->text();
            if (shown.isEmpty() || shown.contains(u'<')) continue;
            EXPECT_GE(w->width(), w->minimumSizeHint().width())
                << w->metaObject()->className() << " \"" << shown.toStdString() << "\" is cut";
        }
    }
}

// A panel the operator floated off the screen, or onto the main window,
// comes back beside the main window after a restart, over none of its
// controls.
TEST_F(WorkbenchLayout, AFloatedPanelComesBackBesideTheMainWindow) {
    const QRect area = available();
    const QRect main = windows.form1.frameGeometry();
    const bool room =
        std::max(area.right() - main.right(), main.left() - area.left()) >= ui::kLeastWorkbenchWidth;
    const struct {
        const char* name;
        QPoint at;  // the floated panel's place, from the screen's corner
    } cases[] = {
        {"partly below the screen", QPoint(40, area.height() - 60)},
        {"onto the main window", QPoint(30, 30)},
        {"off every screen", QPoint(area.width() + 2000, 40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        workspace().open(program->drive);
        ui::Panel* steering = workspace().panel(program->drive);
        steering->setFloating(true);
        steering->move(area.topLeft() + c.at);
        QTest::qWait(20);
        stop();
        start();
        workspace().open(program->drive);
        steering = workspace().panel(program->drive);
        const QRect outer(steering->pos(), steering->size().grownBy(ui::frame_margins(steering)));
        if (steering->isFloating()) {
            EXPECT_TRUE(area.contains(outer)) << text(outer) << " outside " << text(area);
            for (const auto& [name, rect] : main_controls())
                EXPECT_FALSE(outer.intersects(rect)) << "covers " << name.toStdString();
        } else {
            EXPECT_FALSE(room) << "docked again only where there is no room beside the main window";
        }
        steering->setFloating(false);
    }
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
    std::vector<QWidget*> windows_shown = {&windows.form1, &workspace().workbench()};
    // Beside the main window where there is room, else docked again.
    const QRect main = windows.form1.frameGeometry();
    const bool room =
        std::max(area.right() - main.right(), main.left() - area.left()) >= ui::kLeastWorkbenchWidth;
    EXPECT_EQ(script->isFloating(), room);
    if (script->isFloating()) windows_shown.push_back(script);
    for (QWidget* w : windows_shown)
        EXPECT_TRUE(area.contains(QRect(w->pos(), w->size().grownBy(ui::frame_margins(w)))))
            << w->windowTitle().toStdString() << ' ' << text(w->frameGeometry()) << " outside " << text(area);
}

}  // namespace
