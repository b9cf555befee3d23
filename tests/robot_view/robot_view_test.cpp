// The "Robot" window: the chain's geometry, drawing what arrives on a running
// simulated controller, and the programs that show it.
#include "robot_view/robot_view.h"

#include "sim/pty_controller.h"
#include "sim/robot_model.h"
#include "support/pty.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <string>
#include <vector>

using namespace snake;
namespace io = snake::testing;

namespace {

// Longest wait, in milliseconds, for a window, a repaint or a started program's answer. The waits
// end as soon as their condition holds, so a passing run seldom takes this long; run_to_end has a
// limit of its own.
constexpr int kWaitMs = 5000;

// The Robot view remembers where it was left in the program's settings. Here
// they live in a temporary folder, for this suite and the programs it starts,
// never in those of the person running the tests.
class TemporarySettings : public ::testing::Environment {
public:
    // Runs before the first test. QSettings::setPath redirects this process alone, and the
    // environment variable does the same for the programs started later, which inherit it through
    // systemEnvironment(). Both are needed: without the second, a started program would read and
    // write the user's own folder. The validity check comes first so that neither is ever pointed
    // at a folder that could not be made.
    void SetUp() override {
        folder_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(folder_->isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder_->path());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder_->path()));
    }
    // Destroying the QTemporaryDir deletes the folder together with the settings the tests left in
    // it.
    void TearDown() override { folder_.reset(); }

private:
    std::unique_ptr<QTemporaryDir> folder_;
};
// Registered while the program's globals are initialised, so before any test runs. GoogleTest
// takes ownership of the environment and deletes it; the pointer here exists to make the call
// happen and must not be deleted.
[[maybe_unused]] ::testing::Environment* const kTemporarySettings =
    ::testing::AddGlobalTestEnvironment(new TemporarySettings);

// CTest gives this suite (and so the programs it starts) a 1920x1080 screen.
const QRect kScreen(0, 0, 1920, 1080);

// Rectangles are compared as text such as "100,60 900x700", so that a failed expectation prints
// both places readably.
std::string text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// ---------------------------------------------------------------- geometry

TEST(RobotChain, BendsEachModuleByItsJointAngleOnTopOfTheOnesBefore) {
    // One step of 10 at 45 degrees moves 10 * sqrt(0.5), about 7.07, along x and along y; the
    // "half turns" case uses it.
    const double d = 10 * std::sqrt(0.5);
    const struct {
        const char* name;
        // Frames as they come over the line: "SW", two digits of channel, four hex digits of
        // width. 05dc is 1500, the straight joint, and 1000 more or less is 90 degrees, so 09c4
        // (2500) is +90, 01f4 (500) is -90, 07d0 (2000) is +45 and 03e8 (1000) is -45.
        std::vector<std::string> frames;
        std::vector<int> modules;  // channels, in order along the body
        // Screen coordinates, y growing downwards, with the head at the origin. The body starts
        // out at heading 180 and a module steps by (10 cos h, -10 sin h). "turns add up": 180 + 90
        // = 270 leads to (0, 10), then 270 + 90 = 360 leads to (10, 10).
        std::vector<QPointF> joints;
    } cases[] = {
        // The head looks right, the way the floor's snake crawls: the body
        // runs back to the left, and a positive angle turns it counter-clockwise.
        {"nothing driven", {}, {}, {{0, 0}}},
        {"straight", {"SW0005dc", "SW0105dc"}, {0, 1}, {{0, 0}, {-10, 0}, {-20, 0}}},
        {"full turn down", {"SW0009c4"}, {0}, {{0, 0}, {0, 10}}},
        {"turns add up", {"SW0009c4", "SW0109c4"}, {0, 1}, {{0, 0}, {0, 10}, {10, 10}}},
        {"a straight joint keeps the direction",
         {"SW0001f4", "SW0105dc"},
         {0, 1},
         {{0, 0}, {0, -10}, {0, -20}}},
        {"half turns", {"SW0007d0", "SW0103e8"}, {0, 1}, {{0, 0}, {-d, d}, {-d - 10, d}}},
        {"idle channels leave no gap",
         {"SW0009c4", "SE02", "SO", "SW0209c4"},
         {0, 2},
         {{0, 0}, {0, 10}, {10, 10}}},
    };
    const auto now = sim::RobotModel::Clock::now();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::RobotModel model;
        for (const std::string& f : c.frames) model.on_frame(f, now);
        const ChainShape shape = chain_shape(model.channels(), QPointF(0, 0), 10);
        std::vector<int> modules;
        for (const sim::ChannelView& m : shape.modules) modules.push_back(m.channel);
        EXPECT_EQ(modules, c.modules);
        // There is one joint more than there are modules, as the head's end counts too; an empty
        // chain still has that single joint. The sizes must match before the loop below may index
        // both lists.
        ASSERT_EQ(shape.joints.size(), c.joints.size());
        EXPECT_EQ(shape.headings.size(), c.modules.size());
        for (std::size_t i = 0; i < c.joints.size(); ++i) {
            // The positions come from sines and cosines, so they are compared with a tolerance:
            // cos 270° is not exactly 0 in floating point.
            EXPECT_NEAR(shape.joints[i].x(), c.joints[i].x(), 1e-9) << "joint " << i;
            EXPECT_NEAR(shape.joints[i].y(), c.joints[i].y(), 1e-9) << "joint " << i;
        }
    }
}

// Seen from above, a joint that lifts the body bends nothing: the robot's
// pitch channels leave the chain as straight as their neighbours make it.
TEST(RobotChain, PitchJointsBendNothingSeenFromAbove) {
    sim::TwinParameters robot;  // channel i is joint i
    robot.axes = {JointAxis::Yaw, JointAxis::Pitch, JointAxis::Yaw};
    const LiftingChannels lifting = lifting_channels(robot);
    EXPECT_FALSE(lifting[0]);
    EXPECT_TRUE(lifting[1]);
    EXPECT_FALSE(lifting[9]) << "a channel that is no joint lifts nothing";
    std::vector<sim::ChannelView> channels;
    // Built by hand rather than through frames, so that three equal angles of 30 degrees differ in
    // their axis alone.
    for (int i = 0; i < 3; ++i) {
        sim::ChannelView v;
        v.channel = i;
        v.driven = true;
        v.angle = 30;
        channels.push_back(v);
    }
    const ChainShape shape = chain_shape(channels, QPointF(0, 0), 10, lifting);
    ASSERT_EQ(shape.headings.size(), 3u);
    // Headings start from 180: the first yaw joint makes it 180 + 30 = 210, the pitch joint adds
    // nothing, and the second yaw joint makes it 210 + 30 = 240. Had the pitch joint counted, the
    // last would be 270.
    EXPECT_DOUBLE_EQ(shape.headings[0], 210);
    EXPECT_DOUBLE_EQ(shape.headings[1], 210) << "the pitch joint's 30 degrees lift, they do not turn";
    EXPECT_DOUBLE_EQ(shape.headings[2], 240);
}

// Nine modules bent in many ways, tight curls among them: no two channel
// labels overlap, and each stays near its joint.
TEST(RobotChain, ChannelLabelsNeverOverlap) {
    const struct {
        const char* name;
        // One joint angle per channel. A row needs nine of them, as the loop below reads nine
        // without checking the size.
        std::vector<double> angles;
    } cases[] = {
        {"straight", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"gentle arc", {15, 15, 15, 15, 15, 15, 15, 15, 15}},
        {"curled into a ring", {40, 40, 40, 40, 40, 40, 40, 40, 40}},
        {"curled tighter than a ring", {-70, -70, -70, -70, -70, -70, -70, -70, -70}},
        {"zigzag", {60, -60, 60, -60, 60, -60, 60, -60, 60}},
        {"full zigzag", {90, -90, 90, -90, 90, -90, 90, -90, 90}},
        {"folded back", {90, 90, 0, 0, -90, -90, 0, 90, 90}},
        {"travelling wave", {30, 10, -20, -30, -10, 20, 30, 10, -20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<sim::ChannelView> channels;
        for (int i = 0; i < 9; ++i) {
            sim::ChannelView v;
            v.channel = i;
            v.driven = true;
            v.angle = c.angles[std::size_t(i)];
            channels.push_back(v);
        }
        // At length 20 a label, 22 wide, is longer than the module it belongs to, so on a straight
        // body the labels cannot all sit in one row at their joints. At length 40 there is room,
        // and the same rules must still hold.
        for (const double length : {20.0, 40.0}) {
            const double thick = length * 0.45;
            const ChainShape shape = chain_shape(channels, QPointF(0, 0), length);
            const std::vector<QRectF> labels = channel_label_rects(shape, thick, QSizeF(22, 18));
            ASSERT_EQ(labels.size(), 9u);
            for (std::size_t a = 0; a < labels.size(); ++a) {
                const QPointF off = labels[a].center() - shape.joints[a];
                // The limit grows with the modules: 120 at length 20 and 240 at length 40. Without
                // it, a layout could avoid overlaps by scattering the labels far from the body.
                EXPECT_LT(std::hypot(off.x(), off.y()), 6 * length) << "label " << a << " strays";
                // Starting at a + 1 compares each pair once and never a label with itself. Labels
                // that merely touch at an edge pass, since QRectF counts no intersection without a
                // shared area.
                for (std::size_t b = a + 1; b < labels.size(); ++b)
                    EXPECT_FALSE(labels[a].intersects(labels[b])) << "labels " << a << " and " << b;
            }
        }
    }
}

// Goes through Qt's accessibility tree instead of the widgets, so it sees what a screen reader
// would be given, and checks that against text_lines(), the same lines as the view itself states
// them.
TEST(RobotViewText, ScreenReadersReadTheBoardAndEachChannelFromTheWindow) {
    auto model = std::make_shared<sim::RobotModel>();
    const auto now = sim::RobotModel::Clock::now();
    for (const char* frame : {"SO", "SE03", "SW0309c4", "FE"}) model->on_frame(frame, now);
    RobotView view(model);
    // The two counts do not come from the model: the view asks these functions for them. The
    // different values, 4 and 7, show up a mix-up between the two lines.
    view.set_skipped_ticks_source([] { return std::uint64_t{4}; });
    view.set_held_widths_source([] { return std::uint64_t{7}; });
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->text(QAccessible::Name), "Robot");
    const QStringList lines = view.text_lines();
    // The window's controls, then its lines.
    QStringList read, controls;
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface* child = window->child(i);
        ASSERT_NE(child, nullptr);
        // Parent, child and index must agree in both directions, because a screen reader walks the
        // tree either way.
        EXPECT_EQ(child->parent(), window);
        EXPECT_EQ(window->indexOfChild(child), i);
        if (child->role() == QAccessible::StaticText) {
            read << child->text(QAccessible::Name);
        } else {
            // A StaticText child is one of the window's lines; any other child is a group of
            // controls whose own children carry the names. Once a line has been read, no such
            // group may follow.
            EXPECT_TRUE(read.isEmpty()) << "controls come first";
            for (int j = 0; j < child->childCount(); ++j)
                controls << child->child(j)->text(QAccessible::Name);
        }
    }
    EXPECT_EQ(read, lines);
    for (const char* control : {"Open recording…", "Play", "Speed", "Live"})
        EXPECT_TRUE(controls.contains(QString::fromUtf8(control)))
            << control << " in " << controls.join(u'|').toStdString();
    const struct {
        const char* line;
    } expected[] = {{"Servos: on"},
                    {"Feedback: on"},
                    {"Skipped ticks: 4"},
                    {"Widths held at limits: 7"},
                    {"Channel 3: enabled, width 2500, angle +90.0°"},
                    {"Channel 0: disabled, not driven"}};
    for (const auto& e : expected) EXPECT_TRUE(read.contains(QString::fromUtf8(e.line))) << e.line;
    // The lines follow the robot.
    model->on_frame("SW0301f4", now);
    // Counted from the end, where the channel lines stand: with channel 9 last, at childCount() -
    // 1, channel 3 is six places earlier, at childCount() - 7. The frame just above set it to
    // 01f4, which is 500; the tree is asked again, so a stale copy of the text would fail here.
    EXPECT_TRUE(
        window->child(window->childCount() - 7)->text(QAccessible::Name).contains(QLatin1String("width 500")))
        << window->child(window->childCount() - 7)->text(QAccessible::Name).toStdString();
}

// ------------------------------------------------- the window on a controller

class RobotViewOnController : public ::testing::Test {
protected:
    // The model is attached before the controller starts, so that no frame can arrive without it.
    // The client end is opened by path, as a separate program would open it, and the window comes
    // last, already exposed when a test begins.
    void SetUp() override {
        model_ = sim::attach_robot_model(controller_);
        ASSERT_NE(model_, nullptr);
        std::string error;
        ASSERT_TRUE(controller_.start(&error)) << error;
        client_ = io::open_raw(controller_.device_path());
        ASSERT_TRUE(client_.valid());
        view_ = std::make_unique<RobotView>(model_);
        view_->resize(view_->sizeHint());
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    }

    // Until the model has this many frames and the window has painted them.
    bool wait_until_drawn(std::uint64_t frames) {
        // Runs the event loop while it waits, which the window needs in order to paint. Both
        // conditions count: the number of frames says they have come through the device, and the
        // change count says the picture on screen includes them.
        return QTest::qWaitFor(
            [&] {
                const std::uint64_t changes = model_->change_count();
                return model_->board().frames_received >= frames && view_->drawn_change_count() >= changes;
            },
            kWaitMs);
    }

    // Members are destroyed in reverse order: first the window, then the client's end of the line,
    // then this fixture's hold on the model, and the controller last. Keep the order when adding a
    // member.
    sim::PtyController controller_;
    std::shared_ptr<sim::RobotModel> model_;
    io::Fd client_;
    std::unique_ptr<RobotView> view_;
};

TEST_F(RobotViewOnController, DrawsTheFramesThatArriveAndKeepsTheChartMoving) {
    EXPECT_EQ(view_->windowTitle(), QStringLiteral("Robot"));
    const QImage idle = view_->grab().toImage();
    // Read after the grab, so that a paint caused by grabbing is not mistaken for one caused by
    // the frames.
    const std::uint64_t painted = view_->frames_drawn();

    ASSERT_TRUE(io::write_all(client_.get(), "SO\rSE00\rSW0009c4\rSW0101f4\r"));
    // Four frames were sent, each ended by a carriage return: SO, SE00 and two SW.
    ASSERT_TRUE(wait_until_drawn(4));
    EXPECT_GT(view_->frames_drawn(), painted);

    const QImage driven = view_->grab().toImage();
    // A null image would also differ from the idle one, so it is ruled out before the comparison.
    ASSERT_FALSE(driven.isNull());
    EXPECT_EQ(driven.size(), idle.size());
    EXPECT_NE(driven, idle);  // the chain, its table rows and chart lines appeared

    // No new frame, but the chart still scrolls.
    const std::uint64_t after_frames = view_->frames_drawn();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view_->frames_drawn() > after_frames; }, kWaitMs));
}

TEST_F(RobotViewOnController, StaysStillWhileNothingHappens) {
    // Let the paints of showing the window pass.
    std::uint64_t painted = view_->frames_drawn();
    QElapsedTimer settling;
    settling.start();
    // Waits for a stretch of four refresh intervals without a paint. If that never comes within
    // the limit, the count has moved past `painted`, and the expectation at the end fails rather
    // than passing by chance. Unlike in the test before, no channel is driven here, so there is no
    // trace to scroll.
    do {
        painted = view_->frames_drawn();
        QTest::qWait(4 * RobotView::kRefreshIntervalMs);
    } while (view_->frames_drawn() != painted && settling.elapsed() < kWaitMs);
    QTest::qWait(10 * RobotView::kRefreshIntervalMs);
    EXPECT_EQ(view_->frames_drawn(), painted);
}

TEST(RobotViewCompanion, SitsBesideTheConsoleAndDoesNotKeepTheProgramRunning) {
    QWidget console;
    console.setGeometry(40, 40, 300, 200);
    console.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&console));

    const std::unique_ptr<RobotView> view = make_robot_view(std::make_shared<sim::RobotModel>(), &console);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Robot"));
    EXPECT_GT(view->x(), console.frameGeometry().right());
    // With the attribute off, Qt does not count this window among those that keep the application
    // alive: closing the console ends the program although the view is still open.
    EXPECT_FALSE(view->testAttribute(Qt::WA_QuitOnClose));
}

// A console window where the designed main window opens.
class RobotViewPlace : public ::testing::Test {
protected:
    void SetUp() override {
        // The numbers in these tests hold for this screen size alone, so another screen stops the
        // test here with a hint instead of failing later on odd positions.
        ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), kScreen) << "run through CTest";
        // Cleared before and after, as a place stored by one test would otherwise decide where the
        // next one's window opens.
        QSettings().clear();
        // Without its frame the console ends at x = 312 + 751 = 1063, which leaves 857 pixels of
        // the screen to its right.
        console.move(312, 122);
        console.resize(751, 577);
        console.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&console));
    }
    void TearDown() override { QSettings().clear(); }
    std::unique_ptr<RobotView> open() {
        auto view = make_robot_view(std::make_shared<sim::RobotModel>(), &console);
        // EXPECT and not ASSERT: GoogleTest's ASSERT macros return without a value, which a
        // function with a result does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }
    QWidget console;
};

TEST_F(RobotViewPlace, RemembersWhereTheOperatorLeftIt) {
    std::unique_ptr<RobotView> view = open();
    // Kept to compare with the second opening: as nothing was stored, the window must come up in
    // exactly the same place.
    const QRect beside = view->geometry();
    EXPECT_GT(beside.x(), console.frameGeometry().right());
    view.reset();
    EXPECT_FALSE(QSettings().contains(QLatin1String(RobotView::kPositionKey)))
        << "a window left where it was put stores nothing";

    view = open();
    EXPECT_EQ(view->geometry(), beside);
    view->move(100, 60);
    view->resize(900, 700);
    view->close();  // the operator closes it; the program goes on
    EXPECT_EQ(QSettings().value(QLatin1String(RobotView::kPositionKey)).toPoint(), QPoint(100, 60));
    EXPECT_EQ(QSettings().value(QLatin1String(RobotView::kSizeKey)).toSize(), QSize(900, 700));

    view = open();
    EXPECT_EQ(view->pos(), QPoint(100, 60)) << "not beside the console: where it was left";
    EXPECT_EQ(view->size(), QSize(900, 700));
    view->move(200, 80);
    // The old window has to be gone before open() is called. In `view = open()` the new window is
    // made before the old one is destroyed, so it would still read (100, 60), stored at the close
    // above.
    view.reset();  // the program ends with the window open
    view = open();
    EXPECT_EQ(view->pos(), QPoint(200, 80));
}

TEST_F(RobotViewPlace, ARememberedPlaceOffTheScreenComesBackOnIt) {
    // The view's outer size is its size with the designed frame (8 wide, 34
    // high) until the window system has framed it.
    const struct {
        const char* name;
        QPoint position;
        QSize size;
        // The frame's 8 and 34 pixels come off the screen's size. Off to the right, x becomes 1920
        // - 900 - 8 = 1012; below, y becomes 1080 - 700 - 34 = 346. A window too large shrinks to
        // 1920 - 8 = 1912 by 1080 - 34 = 1046. The size is settled first: a stored 300 x 200 grows
        // to the least size, and x follows from the grown width.
        QRect expected;  // position and size
    } cases[] = {
        {"fully on the screen", {100, 60}, {900, 700}, {100, 60, 900, 700}},
        {"off to the right, as after unplugging a screen", {5000, 100}, {900, 700}, {1012, 100, 900, 700}},
        {"partly below the screen", {100, 900}, {900, 700}, {100, 346, 900, 700}},
        {"above the screen", {100, -300}, {900, 700}, {100, 0, 900, 700}},
        {"larger than the screen", {0, 0}, {3000, 2000}, {0, 0, 1912, 1046}},
        {"smaller than the least size, at the right edge",
         {1500, 100},
         {300, 200},
         {QPoint(kScreen.width() - 8 - RobotView::kSmallestSize.width(), 100), RobotView::kSmallestSize}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSettings().setValue(QLatin1String(RobotView::kPositionKey), c.position);
        QSettings().setValue(QLatin1String(RobotView::kSizeKey), c.size);
        const std::unique_ptr<RobotView> view = open();
        // pos() is the corner of the frame while size() leaves the frame out, which is how the
        // place is stored as well.
        EXPECT_EQ(text(QRect(view->pos(), view->size())), text(c.expected));
        EXPECT_TRUE(kScreen.contains(view->frameGeometry())) << text(view->frameGeometry());
    }
}

// ------------------------------------------------------------------ programs

// The programs run on this suite's offscreen screen, with its settings.
QProcessEnvironment offscreen_environment() {
    // A copy of this process's environment, so it carries the temporary settings folder. A
    // platform that already starts with "offscreen" is kept as it is, because options such as the
    // screen's layout may follow the name.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.value(QStringLiteral("QT_QPA_PLATFORM")).startsWith(QLatin1String("offscreen")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

struct ProgramRun {
    // True only when the program ended by itself and did not crash. After a timeout, or when it
    // could not be started, it is false with exit code -1 and no output, so tests check it before
    // the rest.
    bool finished;
    int exit_code;
    QString out, err;
};

ProgramRun run_to_end(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment = offscreen_environment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        // Waits for the killed process to be gone, so that the QProcess is not destroyed while it
        // still runs.
        process.waitForFinished();
        return {false, -1, {}, {}};
    }
    return {process.exitStatus() == QProcess::NormalExit, process.exitCode(),
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// Both paths are macros set by the build and must expand to string literals, as QStringLiteral
// accepts nothing else.
const QString kViewProgram = QStringLiteral(SNAKE_ROBOT_VIEW_PROGRAM);
const QString kSimProgram = QStringLiteral(SNAKE_SIM_PROGRAM);

// Exit code 2 stands for a command line that cannot be used: an unknown option, a stray argument,
// a value that does not parse, or options that exclude each other. A well-formed line that names
// an absent profile gives 1 instead.
TEST(RobotViewProgram, CommandLine) {
    const struct {
        QString program;
        QStringList arguments;
        int exit_code;
        const char* out_contains;
        const char* err_contains;
    } cases[] = {
        {kViewProgram, {"--help"}, 0, "Usage:", ""},
        {kViewProgram, {"--version"}, 0, "snake-robot-view " SNAKE_CONSOLE_VERSION, ""},
        {kViewProgram, {"--bogus"}, 2, "", "bogus"},
        {kViewProgram, {"stray"}, 2, "", "'stray'"},
        {kViewProgram, {"--screenshot", "x.png", "--screenshot-after", "soon"}, 2, "", "--screenshot-after"},
        {kSimProgram, {"--help"}, 0, "--view", ""},
        {kSimProgram, {"--view", "--verbose"}, 2, "", "exclude each other"},
        // The twin's robot profile, read as the console reads one; the
        // simulator hands it to the window's program.
        {kViewProgram, {"--help"}, 0, "--robot", ""},
        {kViewProgram, {"--robot", "/absent/r.json"}, 1, "", "Robot profile /absent/r.json"},
        {kSimProgram, {"--view", "--robot", "/absent/r.json"}, 1, "", "Robot profile /absent/r.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.program + u' ' + c.arguments.join(u' ')));
        const ProgramRun run = run_to_end(c.program, c.arguments);
        ASSERT_TRUE(run.finished) << "did not end by itself";
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QLatin1String(c.out_contains))) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.err_contains))) << run.err.toStdString();
    }
}

TEST(RobotViewProgram, OptionsThatOpenNoWindowNeedNoDisplay) {
    // A machine without a display: the window system Qt would ask is absent.
    QProcessEnvironment no_display = QProcessEnvironment::systemEnvironment();
    // With these gone, the xcb platform set below has no display to connect to, and creating a GUI
    // application would abort the program. A case can therefore pass only if its options are dealt
    // with before that.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) no_display.remove(QLatin1String(name));
    no_display.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const struct {
        QStringList arguments;
        int exit_code;
        const char* out_contains;
        const char* err_contains;
    } cases[] = {
        {{"--help"}, 0, "Usage: snake-robot-view", ""},
        {{"--version"}, 0, "snake-robot-view " SNAKE_CONSOLE_VERSION, ""},
        {{"--bogus"}, 2, "", "snake-robot-view: Unknown option 'bogus'.\nTry 'snake-robot-view --help'.\n"},
        {{"--robot", "/absent/r.json"}, 1, "", "Robot profile /absent/r.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.arguments.join(u' ')));
        const ProgramRun run = run_to_end(kViewProgram, c.arguments, no_display);
        ASSERT_TRUE(run.finished) << "did not end by itself";
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QLatin1String(c.out_contains))) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.err_contains))) << run.err.toStdString();
        if (c.exit_code == 2) {
            // The expected text is merely searched for, so the count of line ends is what shows
            // that nothing else was printed, such as Qt's own complaint about the display.
            EXPECT_EQ(run.err.count('\n'), 2) << "one line and the way to the help";
        }
    }
}

// The picture is the window: at its preferred size, or as the program's
// settings (under the project's name) last left it, within the screen.
TEST(RobotViewProgram, ScreenshotSavesTheWindowAtItsSizeAndEnds) {
    const struct {
        const char* name;
        QSize saved;  // invalid: nothing saved
        QSize expected;
    } cases[] = {
        {"first start", {}, {1120, 740}},
        {"left smaller", {900, 700}, {900, 700}},
        {"left larger than the screen", {3000, 2000}, {1912, 1046}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QProcessEnvironment environment = offscreen_environment();
        // Replaces the suite's folder with a fresh one per case: "first start" must find nothing
        // stored, and what the program saves when it ends must not reach the next case.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
        if (c.saved.isValid()) {
            // The file the program will open itself: on Linux, QSettings keeps its native format
            // as INI text under organisation/application.conf. The object lives in this block
            // alone, because its destructor writes the values out, and that has to happen before
            // the program starts.
            QSettings saved(dir.filePath(QStringLiteral("snake-console/snake-robot-view.conf")),
                            QSettings::IniFormat);
            saved.setValue(QLatin1String(RobotView::kPositionKey), QPoint(40, 30));
            saved.setValue(QLatin1String(RobotView::kSizeKey), c.saved);
        }
        const QString picture = dir.filePath(QStringLiteral("robot.png"));
        const ProgramRun run =
            run_to_end(kViewProgram, {"--screenshot", picture, "--screenshot-after", "100"}, environment);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
        // The simulated controller runs for a screenshot too: its device path is the first thing
        // printed.
        EXPECT_TRUE(run.out.startsWith(QLatin1String("/dev/pts/"))) << run.out.toStdString();
        const QImage image(picture);
        ASSERT_FALSE(image.isNull());
        // The picture leaves out the window's frame, so a size too large for the screen comes out
        // as 1920 - 8 = 1912 by 1080 - 34 = 1046.
        EXPECT_EQ(image.size(), c.expected);
    }
}

// Where the programs are when one is started.
enum class Placement {
    Built,               // as built
    CopiedTogether,      // both copied to another folder (a moved or installed tree)
    CopiedViewerOnPath,  // snake-sim copied alone, the viewer found on PATH
};

struct ServeCase {
    const char* name;
    QString program;
    QStringList arguments;
    int stop_signal;
    Placement placement = Placement::Built;
};

// GoogleTest finds this by argument lookup and prints the case's name where it would otherwise
// dump the struct's bytes.
void PrintTo(const ServeCase& c, std::ostream* os) { *os << c.name; }

class RobotViewServes : public ::testing::TestWithParam<ServeCase> {};

// Runs a program the way a user would: start it, read the device path from its first line, talk to
// the controller there, then stop it by signal and expect an orderly end.
TEST_P(RobotViewServes, ItsDeviceUntilSignalled) {
    const ServeCase& c = GetParam();
    QProcess process;
    QProcessEnvironment environment = offscreen_environment();
    QString program = c.program;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    if (c.placement != Placement::Built) {
        // The copy is snake-sim whatever c.program says, so a placement other than Built makes
        // sense only for cases of the simulator.
        program = elsewhere.filePath(QStringLiteral("snake-sim"));
        ASSERT_TRUE(QFile::copy(kSimProgram, program));
        if (c.placement == Placement::CopiedTogether) {
            ASSERT_TRUE(QFile::copy(kViewProgram, elsewhere.filePath(QStringLiteral("snake-robot-view"))));
        } else {
            // The viewer's folder goes in front of the existing PATH, so that this build's viewer
            // is found before one installed elsewhere.
            environment.insert(QStringLiteral("PATH"), QFileInfo(kViewProgram).absolutePath() + u':' +
                                                           environment.value(QStringLiteral("PATH")));
        }
    }
    process.setProcessEnvironment(environment);
    // Started from the root folder, so a viewer cannot be found by accident relative to the folder
    // the tests run in.
    process.setWorkingDirectory(QStringLiteral("/"));
    process.start(program, c.arguments);
    ASSERT_TRUE(process.waitForStarted(kWaitMs));

    QElapsedTimer waited;
    waited.start();
    // Output may arrive in pieces, so this waits for a whole line, giving each wait only what is
    // left of the limit.
    while (!process.canReadLine() && waited.elapsed() < kWaitMs)
        process.waitForReadyRead(static_cast<int>(kWaitMs - waited.elapsed()));
    ASSERT_TRUE(process.canReadLine()) << process.readAllStandardError().toStdString();
    const std::string path = process.readLine().trimmed().toStdString();
    ASSERT_TRUE(path.starts_with("/dev/pts/")) << path;

    const io::Fd client = io::open_raw(path);
    ASSERT_TRUE(client.valid()) << path;
    ASSERT_TRUE(io::write_all(client.get(), "FE\rSW0305dc\r"));
    // Replies repeat the frame and add " OK" and a carriage return: 6 bytes for "FE OK\r" and 12
    // for "SW0305dc OK\r", 18 together.
    EXPECT_EQ(io::read_bytes(client.get(), 18), "FE OK\rSW0305dc OK\r");

    // Sent with kill() because QProcess::terminate() sends nothing but SIGTERM, and the cases
    // include SIGINT.
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), c.stop_signal), 0);
    ASSERT_TRUE(process.waitForFinished(kWaitMs));
    // A process killed by an unhandled signal would be reported as CrashExit. NormalExit with code
    // 0 shows that the program caught the signal and shut itself down.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// The case's name becomes part of the test's name, so it must be unique here and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Programs, RobotViewServes,
    ::testing::Values(
        ServeCase{"ViewSigterm", kViewProgram, {}, SIGTERM},
        ServeCase{"ViewSigint", kViewProgram, {}, SIGINT},
        ServeCase{"SimViewSigterm", kSimProgram, {"--view"}, SIGTERM},
        ServeCase{"SimViewMovedWithItsViewer", kSimProgram, {"--view"}, SIGTERM, Placement::CopiedTogether},
        ServeCase{
            "SimViewFindsTheViewerOnPath", kSimProgram, {"--view"}, SIGTERM, Placement::CopiedViewerOnPath}),
    [](const ::testing::TestParamInfo<ServeCase>& info) { return std::string(info.param.name); });

}  // namespace
