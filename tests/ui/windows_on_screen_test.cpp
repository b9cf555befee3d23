// The console's windows and the Robot view open inside the screen. CTest runs
// this suite once per screen (see CMakeLists.txt): the offscreen platform
// takes its screen from a file, so that each run sees one screen size.
#include "console/auto_reconnect.h"
#include "robot_view/robot_view.h"
#include "sim/robot_model.h"
#include "support/console_windows.h"
#include "support/recorders.h"
#include "ui/console_menu.h"
#include "ui/placement.h"
#include "ui/sinfo_window.h"
#include "ui/snake_window.h"
#include "ui/workspace.h"

#include <QDialog>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace snake;
using namespace snake::testing;

namespace {

std::string text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// With SNAKE_SCREENSHOT_DIR set: the screen with the windows where they
// opened, so that a person can see what the test saw.
void keep_screen_picture(const QList<QWidget*>& windows, const QString& name) {
    const QByteArray dir = qgetenv("SNAKE_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QPixmap picture(screen.size());
    picture.fill(QColor(0x2f, 0x4f, 0x6f));
    QPainter painter(&picture);
    for (QWidget* w : windows) {
        painter.fillRect(w->frameGeometry().translated(-screen.topLeft()), Qt::black);
        painter.drawPixmap(w->geometry().topLeft() - screen.topLeft(), w->grab());
    }
    picture.save(QString::fromLocal8Bit(dir) + u'/' + name + QStringLiteral(".png"));
}

// Where the windows are expected on each screen the suite runs on. The
// offscreen platform frames a window with 2 pixels on each side once it is
// shown; before that, the console's designed frame (30 pixels of title) is
// what the windows make room for.
struct Expected {
    const char* screen_name;
    QRect screen;
    QPoint main;       // designed: 312,122
    QPoint sine_two;   // designed: 784,377, two rows
    QPoint sine_nine;  // grown to nine rows while open
    QRect view_frame;
};
const Expected kExpected[] = {
    // 1366 wide leaves no room beside the console: the view covers it, as high as the screen.
    {"1366x768", {0, 0, 1366, 768}, {312, 122}, {784, 377}, {784, 377}, {238, 0, 1124, 738}},
    // Room on the right, narrower than the view would like.
    {"1920x1080", {0, 0, 1920, 1080}, {312, 122}, {784, 377}, {784, 377}, {1079, 122, 837, 744}},
    {"2560x1440", {0, 0, 2560, 1440}, {312, 122}, {784, 377}, {784, 377}, {1079, 122, 1124, 744}},
    // A screen whose area starts at 400,200, as beside a left panel under a top one: the
    // console at its left edge leaves room for the view at its smallest on the right.
    {"offset", {400, 200, 1366, 768}, {400, 200}, {784, 377}, {784, 377}, {1167, 200, 595, 738}},
    // Lower than the main window with its designed frame, narrower than both windows' designed places.
    {"1024x600", {0, 0, 1024, 600}, {265, 0}, {603, 377}, {603, 229}, {0, 0, 1020, 570}},
};

class WindowsOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // The Robot view reads and writes where it was left: never in the
        // settings of the person running the tests.
        ASSERT_TRUE(settings_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir.path());
    }
    QTemporaryDir settings_dir;
    MessageRecorder recorder;
};

TEST_F(WindowsOnScreen, EveryWindowOpensInsideTheAvailableArea) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    const Expected* expected = nullptr;
    for (const Expected& e : kExpected)
        if (e.screen == screen->geometry()) expected = &e;
    ASSERT_NE(expected, nullptr) << "no expectations for the screen " << text(screen->geometry());
    SCOPED_TRACE(expected->screen_name);

    ConsoleWindows windows(QStringLiteral("/dev/null-snake"));
    TForm1& form1 = windows.form1;
    TForm2& form2 = windows.form2;
    const QSize main_size = form1.size();
    const QSize sine_size = form2.size();
    form1.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form1));
    form1.Edit4->setText(QStringLiteral("2"));
    form1.SIN_butClick();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form2));
    const std::unique_ptr<RobotView> view = make_robot_view(std::make_shared<sim::RobotModel>(), &form1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));

    EXPECT_EQ(form1.pos(), expected->main);
    EXPECT_EQ(form1.size(), main_size) << "moved, never resized";
    EXPECT_EQ(form2.pos(), expected->sine_two);
    EXPECT_EQ(form2.width(), sine_size.width());
    EXPECT_EQ(text(view->frameGeometry()), text(expected->view_frame));
    EXPECT_GE(view->width(), RobotView::kSmallestSize.width());
    EXPECT_GE(view->height(), RobotView::kSmallestSize.height());
    for (QWidget* w :
         {static_cast<QWidget*>(&form1), static_cast<QWidget*>(&form2), static_cast<QWidget*>(view.get())}) {
        EXPECT_EQ(w->screen(), screen) << w->windowTitle().toStdString();
        EXPECT_TRUE(available.contains(w->frameGeometry()))
            << w->windowTitle().toStdString() << ' ' << text(w->frameGeometry()) << " outside "
            << text(available);
    }
    keep_screen_picture({&form1, &form2, view.get()},
                        QStringLiteral("windows-on-%1").arg(expected->screen_name));

    // "Sin" for nine modules while the window is open grows it downwards.
    form1.Edit4->setText(QStringLiteral("9"));
    form1.SIN_butClick();
    EXPECT_EQ(form2.module_count(), 9);
    EXPECT_EQ(form2.pos(), expected->sine_nine);
    EXPECT_TRUE(available.contains(form2.frameGeometry())) << text(form2.frameGeometry());
    EXPECT_TRUE(recorder.messages.isEmpty());
}

}  // namespace

namespace {

// The designed windows' controls, in screen coordinates.
std::vector<std::pair<QString, QRect>> designed_controls(const std::vector<QWidget*>& designed) {
    std::vector<std::pair<QString, QRect>> controls;
    for (QWidget* window : designed) {
        if (!window->isVisible()) continue;
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && !child->isWindow())
                controls.emplace_back(window->windowTitle() + u'.' + child->objectName(),
                                      child->geometry().translated(window->geometry().topLeft()));
    }
    return controls;
}

TEST_F(WindowsOnScreen, CompanionsOpenInTheWorkbenchBesideTheDesignedControlsWhereThereIsRoom) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    ConsoleWindows windows(QStringLiteral("/dev/null-snake"));
    AutoReconnect reconnect(windows.console);
    ConsoleMenu menu(windows.form1, windows.station, reconnect, [] { return std::vector<PortInfo>{}; });
    ui::Workspace& workspace = menu.workspace();
    const int robot = workspace.add(
        {QStringLiteral("Robot view"), QKeySequence(QStringLiteral("Ctrl+R")),
         [](QWidget* parent) { return new RobotView(std::make_shared<sim::RobotModel>(), parent); }},
        ui::Panel::Role::Floor);
    TForm1& form1 = windows.form1;
    TForm2& form2 = windows.form2;
    workspace.place_main_window();
    form1.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form1));

    // As the program with --simulate opens them: the Robot view at start,
    // then the operator's "Sin" for nine modules, "read", the port chooser
    // and the pose window.
    std::vector<QWidget*> opened;
    auto open = [&](int id) {
        QWidget* window = workspace.open(id);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
        const std::string title = window->windowTitle().toStdString();
        EXPECT_TRUE(available.contains(window->window()->frameGeometry()))
            << title << ' ' << text(window->window()->frameGeometry()) << " outside " << text(available);
        if (qobject_cast<QDialog*>(window)) {
            // The chooser stays a dialog of its own, large enough for its table.
            EXPECT_GE(window->width(), window->minimumSizeHint().width()) << title;
            EXPECT_GE(window->height(), window->minimumSizeHint().height()) << title;
            window->close();  // modal: answered before the next opens
        } else {
            EXPECT_EQ(window->window(), &workspace.workbench()) << title;
            opened.push_back(window);
        }
    };
    open(robot);
    form1.Edit4->setText(QStringLiteral("9"));
    form1.SIN_butClick();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form2));
    EXPECT_TRUE(available.contains(form2.frameGeometry())) << text(form2.frameGeometry());
    for (int id : {menu.script_id(), menu.chooser_id(), menu.pose_id()}) open(id);
    keep_screen_picture({&form1, &workspace.workbench(), &form2},
                        QStringLiteral("workspace-on-%1").arg(screen->name()));

    // Where the screen leaves room beside the main window, neither the
    // workbench nor the sine window covers a control of it, and the Robot
    // view fits the width of its panel: nothing of it scrolls sideways.
    const QRect main = form1.frameGeometry();
    if (std::max(available.right() - main.right(), main.left() - available.left()) >=
        ui::kLeastWorkbenchWidth) {
        for (const auto& [name, rect] : designed_controls({&form1})) {
            EXPECT_FALSE(workspace.workbench().frameGeometry().intersects(rect))
                << "the workbench covers " << name.toStdString();
            EXPECT_FALSE(form2.frameGeometry().intersects(rect))
                << "the sine window covers " << name.toStdString();
        }
        QScrollArea* panel = nullptr;
        for (QWidget* w = opened.front(); w && !panel; w = w->parentWidget())
            panel = qobject_cast<QScrollArea*>(w);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->horizontalScrollBar()->maximum(), 0)
            << "the Robot view is " << opened.front()->width() << " wide in a panel of "
            << panel->viewport()->width();
    }
    EXPECT_TRUE(recorder.messages.isEmpty());
}

}  // namespace
