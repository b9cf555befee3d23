/*
 * Steers the Drive window with simulated keys, clicks, typed numbers, list choices and a virtual
 * gamepad, and checks the outcome in the drive and on the screen. A control sets a wish in
 * `drive().targets()`; while the drive runs, its ticks slew `drive().motion()` towards that wish
 * and send the changed widths to the fake device. So the tests can tell what was asked for, what
 * the body has reached and what the readouts say. Nothing moves unless the event loop runs: a
 * check right after an input sees the wish alone, and checks on motion wait first. The station,
 * its console, the device and the message recorder are shared by all windows a test opens, so
 * tests that loop over windows halt or clear between rounds.
 */
#include "ui/drive_window.h"

#include "../gamepad/virtual_pad.h"
#include "gait_library/gait_preset.h"
#include "gamepad/gamepad.h"
#include "profile/robot_profile.h"
#include "support/data_home.h"
#include "support/event_loop.h"
#include "support/fake_console.h"
#include "support/keep_picture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <functional>
#include <optional>

namespace snake::testing {
namespace {

// Runs the event loop in slices of 5 ms until the condition holds or the time is up. A false
// result means the timeout passed. The condition is asked again after the loop, so one that comes
// true in the last slice still counts; it is therefore evaluated at least twice and must not
// change anything itself.
bool wait_for(const std::function<bool()>& done, int timeout_ms = 2000) {
    QDeadlineTimer deadline(timeout_ms);
    while (!done() && !deadline.hasExpired()) run_for(5);
    return done();
}

// The gait saved where the Drive's list finds it: empty, or why not.
QString save_for_the_list(const GaitPreset& gait) {
    // `mkpath()` also succeeds when the folder is already there, so a test can save several gaits
    // in a row. The callers make a `TemporaryDataHome` first, which is what keeps these files out
    // of the user's own gaits.
    if (!QDir().mkpath(gaits_folder())) return QStringLiteral("no folder for the gaits");
    return save_gait(gait, gait_path(gait.name));
}

class DriveWindowTest : public FakeStationTest {
protected:
    // The port is opened once per test, not once per window. A test that opens several windows in
    // turn relies on the line still working when the next one starts.
    void SetUp() override { console.connect_port(); }
};

TEST_F(DriveWindowTest, KeysSteerWhicheverControlHasTheFocus) {
    struct Case {
        const char* name;
        Qt::Key key;
        double speed, turn, amplitude;
    };
    // From speed 0.5, turn 10, amplitude 30.
    const Case cases[] = {
        {"Up speeds up", Qt::Key_Up, 0.55, 10, 30},
        {"Down slows down", Qt::Key_Down, 0.45, 10, 30},
        {"Left turns left", Qt::Key_Left, 0.5, 8, 30},
        {"Right turns right", Qt::Key_Right, 0.5, 12, 30},
        {"Page Up widens the swing", Qt::Key_PageUp, 0.5, 10, 35},
        {"Page Down narrows it", Qt::Key_PageDown, 0.5, 10, 25},
        {"other keys change nothing", Qt::Key_A, 0.5, 10, 30},
    };
    DriveWindow window(station, 4, false);
    window.show();
    for (QWidget* focus :
         {static_cast<QWidget*>(&window), static_cast<QWidget*>(window.speed.slider),
          static_cast<QWidget*>(window.turn.slider), static_cast<QWidget*>(window.halt_button)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " on " << focus->metaObject()->className());
            // All three wishes are set anew for each key, or the steps would add up: Down straight
            // after Up would end at 0.5 instead of 0.45.
            window.set_speed(0.5);
            window.set_turn(10);
            window.amplitude.number->setValue(30);
            QTest::keyClick(focus, c.key);
            EXPECT_NEAR(window.drive().targets().speed_cps, c.speed, 1e-9);
            EXPECT_NEAR(window.drive().targets().turn_deg, c.turn, 1e-9);
            EXPECT_NEAR(window.drive().targets().amplitude_deg, c.amplitude, 1e-9);
            EXPECT_NEAR(window.speed.number->value(), c.speed, 1e-9) << "the number shows the wish";
            EXPECT_EQ(window.turn.slider->value(), int(c.turn)) << "the slider shows the wish";
        }
    }
}

// The keys' line holds in every control: Up in Modules or the gait list is
// speed, never a module or another gait; Modules waits while the drive runs
// (the channels Start prepared are the ones it moves); from the opening on,
// the focus is where the keys drive.
TEST_F(DriveWindowTest, TheDrivesKeysHoldInNumberBoxesAndModulesWaitWhileItRuns) {
    DriveWindow window(station, 4, false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    // `QApplication::focusWidget()` is null until a window of the application is active, and the
    // keys below are sent to whatever it returns, so being exposed is not enough here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Wherever the focus lands at opening, Up is the speed.
    const double opened_at = window.drive().targets().speed_cps;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_NEAR(window.drive().targets().speed_cps, opened_at + DriveWindow::kSpeedKeyStep, 1e-9);
    EXPECT_EQ(window.modules->value(), 4);
    // Left to themselves, these controls use the same keys: a Qt spin box steps its own value on
    // Up, Down, Page Up and Page Down, and a combo box moves to another entry on Up and Down. Up
    // in Modules would then give 5 modules and leave the speed at 0.5; the table asks for 4
    // modules and 0.55.
    const struct {
        const char* name;
        QWidget* control;
        Qt::Key key;
        double speed, turn, amplitude;
    } cases[] = {
        {"Up in Modules", window.modules, Qt::Key_Up, 0.55, 10, 30},
        {"Down in Modules", window.modules, Qt::Key_Down, 0.45, 10, 30},
        {"Up in the gait list", window.gait, Qt::Key_Up, 0.55, 10, 30},
        {"Down in the family list", window.family, Qt::Key_Down, 0.45, 10, 30},
        {"Left in Turn", window.turn.number, Qt::Key_Left, 0.5, 8, 30},
        {"Page Up in Speed", window.speed.number, Qt::Key_PageUp, 0.5, 10, 35},
        {"Page Down in Amplitude", window.amplitude.number, Qt::Key_PageDown, 0.5, 10, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.set_speed(0.5);
        window.set_turn(10);
        window.amplitude.number->setValue(30);
        c.control->setFocus();
        QTest::keyClick(c.control, c.key);
        EXPECT_EQ(window.modules->value(), 4);
        EXPECT_EQ(window.gait->currentIndex(), -1);
        EXPECT_EQ(window.drive().targets().family, GaitFamily::Undulation) << "the family stays";
        EXPECT_EQ(window.family->currentIndex(), 0);
        EXPECT_NEAR(window.drive().targets().speed_cps, c.speed, 1e-9);
        EXPECT_NEAR(window.drive().targets().turn_deg, c.turn, 1e-9);
        EXPECT_NEAR(window.drive().targets().amplitude_deg, c.amplitude, 1e-9);
    }
    // Enter in Modules starts; Modules then takes no change until Space halts.
    window.modules->setFocus();
    // Starting disables Modules while it has the focus, and Qt then passes the focus on to another
    // widget. That is why the next two keys ask for the focus widget afresh instead of going to
    // the Modules box.
    QTest::keyClick(window.modules, Qt::Key_Return);
    ASSERT_TRUE(window.drive().running()) << "Enter starts from a number box too";
    EXPECT_FALSE(window.modules->isEnabled());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(window.drive().modules(), 4);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(window.drive().running());
    EXPECT_TRUE(window.modules->isEnabled());
}

// The Drive's Modules shows the main window's while the drive is stopped.
TEST_F(DriveWindowTest, ModulesFollowTheMainWindowsWhileStopped) {
    // Declared before the window, so it is destroyed after it and the window never follows a field
    // that is gone.
    QLineEdit main_modules(QStringLiteral("4"));
    DriveWindow window(station, 4, false);
    window.follow_modules_of(main_modules);
    const struct {
        const char* typed;
        bool running;
        int shown;
    } cases[] = {{"9", false, 9}, {"12", false, 9}, {"x", false, 9}, {"3", false, 3}, {"7", true, 3}};
    // The rows build on each other, since a text that is not taken leaves the number from the row
    // before. "x" keeps the 9, "3" replaces it, and "7" arrives after `start()` and leaves the 3.
    // For "12", the 9 is both the number already there and the top of the range.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        if (c.running) window.start();
        main_modules.setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(window.modules->value(), c.shown);
        EXPECT_EQ(window.drive().modules(), c.shown);
    }
    window.halt();
}

TEST_F(DriveWindowTest, ShowsItsKeysInOneVisibleLine) {
    DriveWindow window(station, 4, false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.keys_line->text(),
              QString::fromUtf8("Enter start · Space halt · ↑↓ speed · ←→ turn · PgUp/PgDn amplitude · "
                                "Esc stop all"));
    EXPECT_TRUE(window.keys_line->isVisible());
    EXPECT_FALSE(window.keys_line->wordWrap());
    // Without word wrap the size hint is the width of the whole text on one line, so a label at
    // least that wide shows all of it.
    EXPECT_GE(window.keys_line->width(), window.keys_line->sizeHint().width()) << "not cut off";
    // `geometry()` is in the coordinates of the label's parent, so comparing it with the window's
    // own rectangle is meaningful only as long as the label is a direct child of the window.
    EXPECT_TRUE(window.rect().contains(window.keys_line->geometry()));
}

// Whatever stops the drive, every readout says so at once: no rate or
// "reached" figure of the run is left standing.
TEST_F(DriveWindowTest, EveryReadoutShowsTheDriveStoppedWhateverStoppedIt) {
    struct Case {
        const char* name;
        std::function<void(DriveWindow&)> stop;
    };
    // The vanished device stands last because the rounds share one device and the port is opened
    // only in `SetUp()`: each round's `start()` needs a line that still works. It is also the one
    // case that needs `this`, as the others act on the window alone.
    const Case cases[] = {
        {"Esc", [](DriveWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"closing the window", [](DriveWindow& w) { w.close(); }},
        {"Halt", [](DriveWindow& w) { w.halt_button->click(); }},
        {"a vanished device", [this](DriveWindow&) { device->vanish(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriveWindow window(station, 9, false);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.set_speed(0.5);
        window.set_turn(4);
        window.start();
        // Long enough for a rate window and for the slew limit to show speed.
        ASSERT_TRUE(wait_for([&] { return window.drive().motion().speed() > 0.2; }, 3000));
        // A full rate window has to pass before the rates are taken over ticks alone, and two more
        // readout periods let the figures reach the labels. The two asserts below then make sure
        // that there are running figures to clear; without them a readout that never showed any
        // would pass as well.
        run_for(int(DriveWindow::kRateWindowS * 1000) + 2 * DriveWindow::kReadoutMs);
        ASSERT_TRUE(window.speed_readout->text().contains(QStringLiteral("reached")));
        ASSERT_FALSE(window.ticks_readout->text().startsWith(QStringLiteral("Ticks per second: 0.0")))
            << window.ticks_readout->text().toStdString();

        c.stop(window);
        ASSERT_FALSE(window.drive().running());
        // No event loop runs between the stop and these checks, so the periodic refresh cannot
        // help: the readouts must be rewritten on the path that stops the drive. The asked values
        // stay, 0.50 and 4 here, and only the reached part gives way to "stopped".
        EXPECT_EQ(window.speed_readout->text(), QStringLiteral("Speed: asked 0.50 cycles/s, stopped"));
        EXPECT_EQ(window.turn_readout->text(), QStringLiteral("Turn: asked 4°, stopped"));
        EXPECT_EQ(window.ticks_readout->text(), QStringLiteral("Ticks per second: 0.0, stopped"));
        EXPECT_TRUE(window.frames_readout->text().startsWith(QStringLiteral("Frames per second: 0.0 of ")))
            << window.frames_readout->text().toStdString();
        EXPECT_TRUE(window.frames_readout->text().endsWith(QStringLiteral(", stopped")));
        EXPECT_TRUE(window.skipped_readout->text().endsWith(QStringLiteral(", stopped")));
        EXPECT_TRUE(window.start_button->isEnabled());
        EXPECT_FALSE(window.halt_button->isEnabled());
        recorder.messages.clear();
    }
}

// "Asked" is what the Turn and Speed fields say, running or not.
TEST_F(DriveWindowTest, TheTurnAskedForIsTheTurnField) {
    DriveWindow window(station, 4, false);
    window.show();
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "running" : "stopped");
        if (running) window.start();
        // With the old number selected, the typed digit replaces it. Otherwise the "4" would be
        // added to what is there, which in the second round is the -7 left by the first.
        window.turn.number->selectAll();
        QTest::keyClicks(window.turn.number, QStringLiteral("4"));
        EXPECT_EQ(window.turn.number->value(), 4);
        // Only the text up to the comma is compared, because what follows it differs between a
        // stopped and a running drive. The asked part has to change with the field itself; nothing
        // here calls `refresh_readout()`.
        EXPECT_TRUE(window.turn_readout->text().startsWith(QStringLiteral("Turn: asked 4°,")))
            << window.turn_readout->text().toStdString();
        window.set_turn(-7);
        EXPECT_TRUE(window.turn_readout->text().startsWith(QStringLiteral("Turn: asked -7°,")))
            << window.turn_readout->text().toStdString();
    }
    window.halt();
}

// Frames per second never read above what the line carries, on a paced line
// and on one that takes anything at once (where the drive outruns the line
// clock and frames queue).
TEST_F(DriveWindowTest, FramesPerSecondNeverExceedTheLinesCapacity) {
    const QRegularExpression figures(QStringLiteral("^Frames per second: ([0-9.]+) of ([0-9.]+) the line"));
    for (const bool paced : {true, false}) {
        SCOPED_TRACE(paced ? "paced line" : "unpaced line");
        console.set_line_pacing(paced);
        DriveWindow window(station, 9, false);
        window.set_speed(1.0);
        window.start();
        double highest = 0, capacity = 0;
        for (int i = 0; i < 16; ++i) {
            run_for(DriveWindow::kReadoutMs);
            // Refreshing by hand makes each sample current, however the window's own refresh
            // happens to fall against this wait. The figures are read back from the label, so the
            // comparison is between the rounded numbers the operator sees.
            window.refresh_readout();
            const QRegularExpressionMatch m = figures.match(window.frames_readout->text());
            ASSERT_TRUE(m.hasMatch()) << window.frames_readout->text().toStdString();
            highest = std::max(highest, m.captured(1).toDouble());
            capacity = m.captured(2).toDouble();
        }
        window.halt();
        // An SW frame such as "SW0005dc" with its carriage return is 9 bytes. At 9600 baud and 10
        // bits a byte the line carries 960 bytes a second, and 960 / 9 = 106.67, shown as 106.7.
        // The lower bound of 20 on the next line keeps a readout stuck at 0 from passing as "not
        // above capacity".
        EXPECT_NEAR(capacity, 106.7, 1e-9);
        EXPECT_GT(highest, 20) << "frames were counted";
        EXPECT_LE(highest, capacity);
    }
}

TEST_F(DriveWindowTest, EnterStartsSpaceHaltsEvenOnAFocusedStartButton) {
    DriveWindow window(station, 3, false);
    window.show();
    QTest::keyClick(window.start_button, Qt::Key_Return);
    EXPECT_TRUE(window.drive().running());
    EXPECT_FALSE(window.start_button->isEnabled());
    ASSERT_TRUE(wait_for([&] { return window.drive().stats().frames >= 3; }));
    window.refresh_readout();
    keep_picture({&window}, QStringLiteral("drive-window"));
    // Qt clicks a focused button on Space, but only an enabled one, and `start()` has just
    // disabled this one. Enabled again, it could take the key as a click on Start, so a drive that
    // is halted after the key shows that the window's own meaning of Space came first.
    window.start_button->setEnabled(true);  // as if focus stayed there
    QTest::keyClick(window.start_button, Qt::Key_Space);
    EXPECT_FALSE(window.drive().running()) << "Space halts, whatever has the focus";
    const QByteArray written = device->written;
    run_for(100);
    EXPECT_EQ(device->written, written);

    window.start();
    EXPECT_TRUE(window.drive().running());
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.drive().running()) << "Esc stops everything, the drive with it";
}

TEST_F(DriveWindowTest, ModulesStartFromTheMainWindowAndStayInRange) {
    struct Case {
        int given, shown;
    };
    // The range is 2 to 9: 5 is kept, 1 is raised to 2 and 12 is lowered to 9. The drive is asked
    // as well as the box, since a spin box keeps to its range by itself and that alone would not
    // show which number the drive was given.
    for (const Case c : {Case{5, 5}, Case{1, 2}, Case{12, 9}}) {
        DriveWindow window(station, c.given, false);
        EXPECT_EQ(window.modules->value(), c.shown);
        EXPECT_EQ(window.drive().modules(), c.shown);
    }
}

TEST_F(DriveWindowTest, EveryControlSaysWhatItIsAndWhatItDoes) {
    DriveWindow window(station, 4, false);
    for (QWidget* w : window.controls()) {
        SCOPED_TRACE(w->accessibleName().toStdString());
        EXPECT_FALSE(w->accessibleName().isEmpty());
        EXPECT_FALSE(w->toolTip().isEmpty());
        EXPECT_EQ(w->accessibleDescription(), w->toolTip());
    }
    EXPECT_EQ(window.start_button->accessibleName(), window.start_button->text());
    EXPECT_EQ(window.halt_button->accessibleName(), window.halt_button->text());
    for (const DriveWindow::Setting* s :
         {&window.amplitude, &window.lag, &window.speed, &window.turn, &window.pitch})
        EXPECT_EQ(s->slider->accessibleName(), s->caption->text());
    EXPECT_EQ(window.gait->accessibleName(), QStringLiteral("Gait"));
    // The family's list is named by the caption beside it.
    QLabel* caption = nullptr;
    // A label's buddy is the control it names, so the caption is found by that link and not by its
    // text or place. The assert after the loop matters: without it, a missing caption would be
    // dereferenced below.
    for (QLabel* label : window.findChildren<QLabel*>())
        if (label->buddy() == window.family) caption = label;
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(window.family->accessibleName(), caption->text());
    EXPECT_EQ(caption->text(), QStringLiteral("Family"));
    EXPECT_TRUE(window.family->toolTip().contains(QStringLiteral("straight body")));
}

// The family stands in Modules' row, beside it, over no other control; the
// controls keep their order from the top.
TEST_F(DriveWindowTest, TheFamilyStandsUnderModulesOverNoOtherControl) {
    DriveWindow window(station, 4, false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Controls may have different parents, so each is mapped into the window's coordinates before
    // any are compared. The places are settled only once the window has been laid out, hence the
    // wait for exposure above.
    const auto place = [&](const QWidget* w) { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); };
    const QRect family = place(window.family), modules = place(window.modules);
    // `QRect::bottom()` is the last row inside the rectangle: a box at 10 with a height of 20 ends
    // at 29. Greater than `bottom()` therefore means that the two share no row.
    EXPECT_GT(family.top(), modules.bottom()) << "under the Modules box, in a row of its own";
    const std::vector<QWidget*> controls = window.controls();
    // Starting `j` at `i + 1` takes each pair once and leaves out a control against itself, which
    // would always intersect.
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            EXPECT_FALSE(place(controls[i]).intersects(place(controls[j])))
                << controls[i]->accessibleName().toStdString() << " and "
                << controls[j]->accessibleName().toStdString();
        }
    EXPECT_LT(family.bottom(), place(window.gait).top()) << "above the gait list";
    EXPECT_GE(window.family->width(), window.family->sizeHint().width()) << "its names whole";
}

// The operator opens the family list with Alt+Down and picks sidewinding
// while the drive runs: the undulation comes to rest first (the readout
// says so), then the lifting joints, untouched so far, take up their wave.
TEST_F(DriveWindowTest, AFamilyPickedWhileDrivingIsReachedThroughAStraightBody) {
    RobotProfile robot;
    // Channels 1 and 3 become the lifting joints, and 0 and 2 keep bending sideways. The
    // undulation holds a pitch joint at its centre, so a swing on these two channels can only come
    // from the new family.
    for (int channel : {1, 3}) robot.channels[size_t(channel)].axis = JointAxis::Pitch;
    console.set_profile(robot);
    DriveWindow window(station, 4, false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(window.family->count(), 3);
    EXPECT_EQ(window.family->currentText(), QStringLiteral("undulation"));
    EXPECT_EQ(window.family_readout->text(), QStringLiteral("Family: undulation, stopped"));
    // The pitch amplitude typed into its box is the wish.
    window.pitch.number->setFocus();
    window.pitch.number->selectAll();
    QTest::keyClicks(window.pitch.number, QStringLiteral("25"));
    EXPECT_EQ(window.drive().targets().pitch_amplitude_deg, 25);
    EXPECT_EQ(window.pitch.slider->value(), 25);

    std::vector<std::pair<int, int>> frames;    // channel, width
    std::vector<int> lifted_before_rest;        // widths the pitch joints got under the undulation
    std::optional<double> amplitude_at_switch;  // at the first frame of the sidewinding
    // Told as each frame is written, so the family is the one that frame
    // was computed in (a slow machine switches between two looks of the test).
    station.drive().set_frame_listener([&](int channel, int width) {
        frames.push_back({channel, width});
        const DriveMotion& now = window.drive().motion();
        if ((channel == 1 || channel == 3) && now.family() == GaitFamily::Undulation)
            lifted_before_rest.push_back(width);
        if (now.family() == GaitFamily::Sidewinding && !amplitude_at_switch)
            amplitude_at_switch = now.amplitude();
    });
    window.set_speed(0.5);
    QTest::mouseClick(window.start_button, Qt::LeftButton);
    const DriveMotion& m = window.drive().motion();
    // Waiting for exactly 0.5 relies on the slew ending on the target itself and not just close to
    // it. The later waits for a pitch amplitude of 25 and a lag of 100 rely on the same.
    ASSERT_TRUE(wait_for([&] { return !m.ramping() && m.speed() == 0.5; }, 3000));

    window.family->setFocus();
    // Down alone would be the drive's key for slowing down, so Alt is what opens the list. Once
    // the list is visible the keys go to its view, where one Down leads from undulation to
    // sidewinding and Return picks it. The speed still being 0.5 further down, and not 0.45, shows
    // that this Down did not steer.
    QTest::keyClick(window.family, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(wait_for([&] { return window.family->view()->isVisible(); }));
    QTest::keyClick(window.family->view(), Qt::Key_Down);
    QTest::keyClick(window.family->view(), Qt::Key_Return);
    EXPECT_EQ(window.family->currentText(), QStringLiteral("sidewinding"));
    EXPECT_EQ(window.drive().targets().family, GaitFamily::Sidewinding);
    EXPECT_EQ(m.family(), GaitFamily::Undulation) << "not before the body is straight";
    EXPECT_EQ(window.family_readout->text(),
              QStringLiteral("Family: asked sidewinding, undulation coming to rest first"));
    EXPECT_NEAR(window.drive().targets().speed_cps, 0.5, 1e-9) << "the other wishes stay";
    EXPECT_EQ(window.drive().targets().pitch_amplitude_deg, 25);

    ASSERT_TRUE(wait_for([&] { return m.family() == GaitFamily::Sidewinding; }, 3000));
    // The change of family and the first frame after it are two events: a tick sends changed
    // widths only, and a body close to straight may change none. By the time a frame goes out the
    // amplitude can have grown a little, so the check below allows up to 1 degree, about 11 us of
    // width, instead of asking for 0.
    ASSERT_TRUE(wait_for([&] { return amplitude_at_switch.has_value(); }, 3000));
    EXPECT_LT(*amplitude_at_switch, 1) << "from a straight body";
    for (int w : lifted_before_rest) EXPECT_EQ(w, 1500) << "the undulation lifts nothing";
    const std::size_t at_switch = frames.size();
    ASSERT_TRUE(wait_for([&] { return m.pitch_amplitude() == 25; }, 3000));
    window.refresh_readout();
    EXPECT_EQ(window.family_readout->text(), QStringLiteral("Family: sidewinding"));
    // A degree is 1000 / 90 us of width, so a pitch amplitude of 25 swings up to 278 us from the
    // centre. The threshold of 100 us is 9 degrees, far beyond rounding yet passed early in the
    // wave.
    const bool lifted = std::any_of(frames.begin() + long(at_switch), frames.end(), [](const auto& f) {
        return (f.first == 1 || f.first == 3) && std::abs(f.second - 1500) > 100;
    });
    EXPECT_TRUE(lifted) << "the lifting joints take up their wave";
    // Halting also ends the calls to the frame listener, which writes into local variables of this
    // test.
    window.halt();
    EXPECT_EQ(window.family_readout->text(), QStringLiteral("Family: sidewinding, stopped"));
}

TEST_F(DriveWindowTest, ASavedGaitChosenFromTheListIsReachedThroughTheSlewLimits) {
    TemporaryDataHome home;
    GaitPreset crawl;
    crawl.name = QStringLiteral("crawl");
    crawl.amplitude_deg = 30;
    crawl.lag_deg = 100;
    crawl.period_s = 1.6;  // 0.625 cycles/s: more places than the field shows
    crawl.turn_deg = -20;
    crawl.speed_bl_per_cycle = 0.41;
    ASSERT_EQ(save_for_the_list(crawl), QString());
    GaitPreset steep = crawl;
    steep.name = QStringLiteral("steep");
    // Written as text and not through `save_gait()`, so that the file can hold an amplitude of 95.
    // The gait inside is still named "steep" while the list shows "a steep one": entries go by
    // file name, and this one sorts before "crawl".
    home.write(QStringLiteral("snake-console/gaits"), QStringLiteral("a steep one.json"),
               gait_json(steep).replace("\"amplitude\": 30", "\"amplitude\": 95"));

    DriveWindow window(station, crawl.modules, false);
    window.show();
    ASSERT_EQ(window.gait->count(), 2);
    EXPECT_EQ(window.gait->itemText(0), QStringLiteral("a steep one"));
    EXPECT_EQ(window.gait->itemText(1), QStringLiteral("crawl"));
    EXPECT_EQ(window.gait->currentIndex(), -1) << "none chosen at first";
    EXPECT_TRUE(
        window.gait->itemData(1, Qt::ToolTipRole).toString().contains(QStringLiteral("0.625 cycles/s")));
    // A gait saved while the window is open is there when the list opens.
    GaitPreset later = crawl;
    later.name = QStringLiteral("later");
    ASSERT_EQ(save_for_the_list(later), QString());
    // Opening the list is what reads the folder again; the popup itself is not needed and is
    // closed at once.
    window.gait->showPopup();
    window.gait->hidePopup();
    EXPECT_EQ(window.gait->findText(QStringLiteral("later")), 2);

    // Running at lag 40, straight ahead, settled.
    window.set_speed(0.2);
    window.start();
    const DriveMotion& m = window.drive().motion();
    ASSERT_TRUE(wait_for([&] { return !m.ramping() && m.speed() == 0.2; }, 4000));
    const DriveTargets before = window.drive().targets();

    // Choosing the first: a bad file changes nothing and says which file and field.
    emit window.gait->activated(0);
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_TRUE(recorder.messages[0].contains(gait_path(QStringLiteral("a steep one"))))
        << recorder.messages[0].toStdString();
    EXPECT_TRUE(recorder.messages[0].contains(QStringLiteral("field amplitude")));
    EXPECT_EQ(window.drive().targets().lag_deg, before.lag_deg);
    EXPECT_EQ(window.drive().targets().speed_cps, before.speed_cps);
    EXPECT_NEAR(m.lag(), 40, 1e-9);

    // Choosing crawl sets the wishes exactly, the fields show them, the body has not moved yet.
    const std::uint64_t ticks = window.drive().stats().ticks;
    emit window.gait->activated(window.gait->findText(crawl.name));
    const DriveTargets wanted = gait_targets(crawl);
    EXPECT_EQ(window.drive().targets().lag_deg, wanted.lag_deg);
    EXPECT_EQ(window.drive().targets().speed_cps, wanted.speed_cps);
    EXPECT_EQ(window.drive().targets().turn_deg, wanted.turn_deg);
    EXPECT_EQ(window.drive().targets().amplitude_deg, wanted.amplitude_deg);
    EXPECT_EQ(window.lag.number->value(), 100);
    // The box holds two decimals, so 0.625 can be off by 0.005 there. The drive's target is
    // compared exactly above: had the box's rounded value been passed back to the drive, the
    // target would be 0.62 or 0.63.
    EXPECT_NEAR(window.speed.number->value(), 0.625, 0.006) << "shown to its two places";
    EXPECT_EQ(window.turn.slider->value(), -20);
    EXPECT_EQ(window.gait->currentText(), crawl.name);
    EXPECT_NEAR(m.lag(), 40, 1e-9);
    // The next tick moves the lag no further than its slew limit allows in
    // the longest step a tick takes.
    ASSERT_TRUE(wait_for([&] { return window.drive().stats().ticks > ticks; }));
    EXPECT_LE(m.lag() - 40, m.limits().lag_deg_per_s * Drive::kMaxStepS + 1e-9);
    EXPECT_LT(m.lag(), 100) << "no jump";
    EXPECT_GT(m.turn(), -20);
    // And in the end the body runs the gait.
    EXPECT_TRUE(wait_for(
        [&] { return m.lag() == 100 && m.turn() == -20 && m.speed() == 0.625 && m.amplitude() == 30; },
        4000));
    EXPECT_TRUE(window.drive().running());
    // A wish of the operator's leaves the gait: the list no longer names it.
    QTest::keyClick(window.speed.number, Qt::Key_Up);
    EXPECT_EQ(window.gait->currentIndex(), -1);
}

// A saved gait sets the modules it was found for, or says why it cannot
// and changes nothing.
TEST_F(DriveWindowTest, ASavedGaitSetsItsModulesOrSaysWhyNot) {
    TemporaryDataHome home;
    GaitPreset nine;
    nine.name = QStringLiteral("nine");
    nine.modules = 9;
    nine.lag_deg = 90;
    ASSERT_EQ(save_for_the_list(nine), QString());
    // The replacement depends on the exact text `gait_json()` writes. If its spacing changed,
    // nothing would be replaced, "twelve" would be a valid gait for 9 modules, and the last row
    // below would fail.
    home.write(QStringLiteral("snake-console/gaits"), QStringLiteral("twelve.json"),
               gait_json(nine).replace("\"modules\": 9", "\"modules\": 12"));

    const struct {
        const char* name;
        const char* gait;
        bool running;
        int modules;
        const char* said;  // empty: nothing
    } cases[] = {
        {"stopped: the gait's modules", "nine", false, 9, ""},
        {"running: halt first", "nine", true, 4, "is for 9 modules and the drive runs 4: Halt"},
        {"more modules than the drive moves", "twelve", false, 4, "field modules"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.messages.clear();
        DriveWindow window(station, 4, false);
        window.show();
        if (c.running) window.start();
        // Read after `start()` and in each round, so "nothing changed" is measured against this
        // window's own wishes and not against assumed defaults.
        const DriveTargets before = window.drive().targets();
        emit window.gait->activated(window.gait->findText(QString::fromLatin1(c.gait)));
        EXPECT_EQ(window.modules->value(), c.modules);
        EXPECT_EQ(window.drive().modules(), c.modules);
        if (*c.said == 0) {
            EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.join(u'\n').toStdString();
            EXPECT_EQ(window.drive().targets().lag_deg, 90);
            EXPECT_EQ(window.gait->currentText(), QString::fromLatin1(c.gait));
        } else {
            ASSERT_EQ(recorder.messages.size(), 1);
            EXPECT_TRUE(recorder.messages[0].contains(QString::fromLatin1(c.said)))
                << recorder.messages[0].toStdString();
            EXPECT_EQ(window.drive().targets().lag_deg, before.lag_deg) << "nothing changed";
            EXPECT_EQ(window.gait->currentIndex(), -1);
        }
        window.halt();
    }
}

// A saved gait names its family: choosing it sets the list, the pitch
// amplitude and the wishes.
TEST_F(DriveWindowTest, ASavedGaitSetsItsFamily) {
    TemporaryDataHome home;
    GaitPreset roll;
    roll.name = QStringLiteral("roll");
    roll.modules = 4;
    roll.family = GaitFamily::Rolling;
    roll.pitch_amplitude_deg = 12;
    ASSERT_EQ(save_for_the_list(roll), QString());
    DriveWindow window(station, 4, false);
    window.show();
    emit window.gait->activated(window.gait->findText(roll.name));
    EXPECT_EQ(window.family->currentText(), QStringLiteral("rolling"));
    EXPECT_EQ(window.drive().targets().family, GaitFamily::Rolling);
    EXPECT_EQ(window.drive().targets().pitch_amplitude_deg, 12);
    EXPECT_EQ(window.pitch.number->value(), 12);
    EXPECT_TRUE(window.gait->itemData(0, Qt::ToolTipRole).toString().contains(QStringLiteral("rolling")));
    // Picking another family leaves the saved gait.
    window.set_family(GaitFamily::Undulation);
    EXPECT_EQ(window.gait->currentIndex(), -1);
    EXPECT_EQ(window.drive().targets().family, GaitFamily::Undulation);
}

TEST_F(DriveWindowTest, TheGamepadSteersAndLettingGoStopsTheWave) {
    // Plugged in before the window opens, so the window finds it at once and `connected()` needs
    // no wait. The `true` passed to the window asks for a gamepad; tests without one pass `false`.
    VirtualPad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    DriveWindow window(station, 4, true);
    ASSERT_NE(window.gamepad(), nullptr);
    ASSERT_TRUE(window.gamepad()->connected());
    pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
    ASSERT_TRUE(wait_for([&] { return window.drive().running(); }));
    // On an SDL stick, up and left are negative, so these two mean full speed ahead and a full
    // turn to the left. Both are set before the wait, and the turn is then read without one of its
    // own, which relies on the two arriving together.
    pad.set_axis(SDL_CONTROLLER_AXIS_LEFTY, -1);
    pad.set_axis(SDL_CONTROLLER_AXIS_RIGHTX, -1);
    ASSERT_TRUE(wait_for([&] { return window.speed.number->value() == PadInterpreter::kFullSpeed; }));
    EXPECT_EQ(window.turn.number->value(), -PadInterpreter::kFullTurn);
    // The wave must really be moving before the stick is let go, or the wait for a speed of 0
    // could be met without anything having come to rest.
    ASSERT_TRUE(wait_for([&] { return window.drive().motion().speed() > 0.1; }));

    pad.set_axis(SDL_CONTROLLER_AXIS_LEFTY, 0);  // the hand lets go
    // The wish drops to 0 first and the motion follows by slewing, which takes further ticks, so
    // the two are waited for separately. Halting is a step of its own, done with button B.
    ASSERT_TRUE(wait_for([&] { return window.drive().targets().speed_cps == 0; }));
    ASSERT_TRUE(wait_for([&] { return window.drive().motion().speed() == 0; }, 3000))
        << "the wave comes to rest within the slew limit";
    EXPECT_EQ(window.speed.slider->value(), 0);
    pad.set_button(SDL_CONTROLLER_BUTTON_B, true);
    ASSERT_TRUE(wait_for([&] { return !window.drive().running(); }));
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(DriveWindowTest, AGamepadThatGoesAwayHaltsTheDriveAndSaysSoOnce) {
    VirtualPad pad;
    ASSERT_TRUE(pad.ok()) << SDL_GetError();
    DriveWindow window(station, 4, true);
    ASSERT_TRUE(window.gamepad()->connected());
    window.set_speed(0.5);
    window.start();
    // A tick sends at most one frame per module, 4 here, so more than 8 frames take at least three
    // ticks and the drive is well under way when the pad goes.
    ASSERT_TRUE(wait_for([&] { return window.drive().stats().frames > 8; }));
    pad.pull_out();
    ASSERT_TRUE(wait_for([&] { return !window.drive().running(); }));
    const int writes = device->write_calls;
    run_for(150);
    EXPECT_EQ(device->write_calls, writes);
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_TRUE(recorder.messages[0].contains(QStringLiteral("gamepad")))
        << recorder.messages[0].toStdString();
    EXPECT_TRUE(window.gamepad_readout->text().contains(QStringLiteral("none")));

    // Gone while halted: nothing to halt, nothing to say.
    pad.plug_in();
    // The window has to notice the returned pad before it is pulled again, or there would be no
    // second loss to test. The recorder is not cleared in between, so a count still at 1 means
    // that the second loss added no message.
    ASSERT_TRUE(wait_for([&] { return window.gamepad()->connected(); }));
    pad.pull_out();
    ASSERT_TRUE(wait_for([&] { return !window.gamepad()->connected(); }));
    EXPECT_EQ(recorder.messages.size(), 1);
}

}  // namespace
}  // namespace snake::testing
