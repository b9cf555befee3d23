// The Pose window offscreen: its sliders, boxes and limits against a link in
// memory, the sequence's buttons, files through stand-in dialogs, and what
// it remembers.
#include "ui/pose_window.h"

#include "gait/wave_gait.h"
#include "pose/pose_script.h"
#include "pose_test_util.h"
#include "support/fake_console.h"
#include "support/keep_picture.h"
#include "support/script_files.h"

#include <QAccessible>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace snake::testing {
namespace {

// Drives a real PoseWindow through its own widgets and checks three things: what the in-memory
// device was sent, what the window shows, and which messages the recorder collected. Each test
// starts with a new window whose file and duration dialogs are replaced by functions that answer
// at once. Slider moves go out through a sender that holds them for a moment, so a test has to
// settle before it reads or clears the device's log. Enable clicks and the player write straight
// away. The console outlives the window, which lets tests close and reopen the window to see what
// carries over.
class PoseWindowTest : public FakeStationTest {
protected:
    // The stored "Pose" settings are removed before the window is built, so nothing kept by an
    // earlier test can reach it.
    void SetUp() override {
        QSettings().remove(QStringLiteral("Pose"));
        // The window's own behaviour, with servos that turn at once; the
        // servo speed has its own tests.
        use_instant_servos(console);
        open_window();
    }
    // Tests call this again after window.reset(). The reset matters: without it the new window
    // would be built while the old one still lives, because the assignment destroys the old one
    // last. The three hooks answer like a cancelled dialog, with an empty path or no duration, and
    // belong to the window, so a reopened window has these defaults again.
    void open_window() {
        window = std::make_unique<PoseWindow>(station);
        window->ask_export_path = [] { return QString(); };
        window->ask_import_path = [] { return QString(); };
        window->ask_duration = [](int) { return std::nullopt; };
    }
    // Lets the sliders' sender send what waits.
    void settle() {
        // Waiting runs the event loop, which the sender needs to get its turn. After 1000 ms with
        // something still pending the test is marked failed but goes on.
        EXPECT_TRUE(QTest::qWaitFor([this] { return window->sender().pending() == 0; }, 1000));
    }
    // The reference points into the current window, so fetch it anew after the window is reopened.
    PoseWindow::ChannelRow& row(int channel) { return window->rows[size_t(channel)]; }
    // Ticks the channels and sets their widths, then forgets what that sent.
    void pose(std::map<int, int> widths) {
        // Channels not named here keep their tick and width, so successive calls build on each
        // other: after {0, 2} a call with {0} alone still leaves channel 2 in the pose.
        for (const auto& [channel, width] : widths) {
            // A click toggles the box, so one that is already ticked must be left alone.
            if (!row(channel).enabled->isChecked()) row(channel).enabled->click();
            row(channel).slider->setValue(width);
        }
        // Settling comes before clearing. A frame still waiting would otherwise land in the
        // emptied log and be taken for the test's own.
        settle();
        device->written.clear();
    }
    // The columns are the step's number from 1, its duration in ms and its widths as
    // "channel:width". Every cell must hold an item, since item() gives null for an empty one.
    QStringList table_row(int r) {
        QStringList cells;
        for (int c = 0; c < window->steps_table->columnCount(); ++c)
            cells << window->steps_table->item(r, c)->text();
        return cells;
    }
    std::unique_ptr<PoseWindow> window;
    ScriptFiles files;
};

TEST_F(PoseWindowTest, FreshWindow) {
    EXPECT_EQ(window->windowTitle(), "Pose");
    EXPECT_FALSE(window->testAttribute(Qt::WA_QuitOnClose)) << "closing the main window ends the program";
    for (int channel = 0; channel < kPoseChannels; ++channel) {
        SCOPED_TRACE(channel);
        EXPECT_EQ(row(channel).name->text(), QStringLiteral("Ch%1").arg(channel)) << "the robot profile's";
        EXPECT_FALSE(row(channel).enabled->isChecked());
        EXPECT_EQ(row(channel).slider->minimum(), 500);
        EXPECT_EQ(row(channel).slider->maximum(), 2500);
        EXPECT_EQ(row(channel).slider->value(), 1500);
        EXPECT_EQ(row(channel).width->value(), 1500);
        EXPECT_EQ(row(channel).angle->text(), "0.0°");
    }
    EXPECT_EQ(window->steps_table->rowCount(), 0);
    // Gives a delayed send the time to show up; without the wait the log would be empty even if
    // one were queued.
    QTest::qWait(20);
    EXPECT_TRUE(device->written.isEmpty()) << "opening the window moves nothing";
}

// The angle is the distance from 1500 at 90 degrees per 1000: 1550 gives 50 * 0.09 = +4.5, and 500
// gives -90.
TEST_F(PoseWindowTest, ASliderSendsWhileItMovesAndShowsWidthAndAngle) {
    const struct {
        int width;
        const char* angle;
    } cases[] = {{1000, "-45.0°"}, {500, "-90.0°"}, {2500, "+90.0°"}, {2000, "+45.0°"}, {1550, "+4.5°"}};
    QByteArray expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        row(4).slider->setValue(c.width);
        settle();
        // The log is never cleared here, so comparing all of it also catches a frame sent twice or
        // to another channel.
        expected += sw_frame(4, c.width);
        EXPECT_EQ(device->written, expected);
        EXPECT_EQ(row(4).width->value(), c.width);
        EXPECT_EQ(row(4).angle->text(), QString::fromUtf8(c.angle));
    }
    // A quick drag: only where the slider ends up goes out.
    for (int width = 1000; width <= 1500; width += 10) row(4).slider->setValue(width);
    // The loop above sets 51 values without letting the event loop run, so each replaces the one
    // waiting and a single frame for 1500 remains: "SW0405dc", the width in four hex digits.
    settle();
    EXPECT_EQ(device->written, expected + sw_frame(4, 1500));
}

TEST_F(PoseWindowTest, TypingAWidthMovesTheSliderAndSends) {
    row(7).width->setValue(2222);
    // The box moves the slider, which could in turn set the box again. One frame in the log shows
    // that this round trip does not send twice.
    settle();
    EXPECT_EQ(row(7).slider->value(), 2222);
    EXPECT_EQ(device->written, sw_frame(7, 2222));
}

// There is no settle() here on purpose: the frame has to be in the log when click() returns, not
// held back like a width.
TEST_F(PoseWindowTest, TheEnableBoxSendsSeAndSdAtOnce) {
    row(3).enabled->click();
    EXPECT_EQ(device->written, "SE03\r");
    row(3).enabled->click();
    EXPECT_EQ(device->written, "SE03\rSD03\r");
}

// Limits send a frame only when they move the servo. Raising the lowest to 1000 leaves the slider
// at 1500 and sends nothing; asking for 800 then gives 1000, the first of just three frames.
TEST_F(PoseWindowTest, LimitsClampTheSliderAndTheServo) {
    row(2).lowest->setValue(1000);
    EXPECT_EQ(row(2).slider->minimum(), 1000);
    EXPECT_EQ(row(2).width->minimum(), 1000);
    EXPECT_EQ(row(2).highest->minimum(), 1000) << "the highest limit cannot go below the lowest";
    row(2).slider->setValue(800);
    EXPECT_EQ(row(2).slider->value(), 1000);
    row(2).highest->setValue(1200);  // the servo stands at 1000: inside
    EXPECT_EQ(row(2).lowest->maximum(), 1200);
    settle();
    EXPECT_EQ(device->written, sw_frame(2, 1000));
    row(2).slider->setValue(1200);
    settle();
    row(2).highest->setValue(1100);  // now outside: brought in
    EXPECT_EQ(row(2).slider->value(), 1100);
    EXPECT_EQ(row(2).width->value(), 1100);
    settle();
    EXPECT_EQ(device->written, sw_frame(2, 1000) + sw_frame(2, 1200) + sw_frame(2, 1100));
}

// Narrowing a limit rewrites kept steps silently, while an import that had to be trimmed says how
// many widths changed. Here 2400 becomes 1800 and 600 becomes 650, which makes two; the 1000 in
// the second step already fits.
TEST_F(PoseWindowTest, NarrowedLimitsHoldForKeptAndImportedStepsToo) {
    pose({{2, 2000}, {3, 700}});
    window->keep_button->click();
    row(2).highest->setValue(1800);
    EXPECT_EQ(window->sequence().at(0).widths, (std::map<int, int>{{2, 1800}, {3, 700}}));
    EXPECT_EQ(table_row(0)[2], "2:1800  3:700");
    EXPECT_TRUE(recorder.messages.isEmpty());

    // Channel 2 coming after channel 3 starts the second step, as a step's widths go out in rising
    // channel order.
    const QString path = files.write("; step\nSW 2 2400\nSW 3 600\nTIMER 500\nSW 2 1000\n");
    window->ask_import_path = [&path] { return path; };
    row(3).lowest->setValue(650);
    window->import_button->click();
    EXPECT_EQ(window->sequence().at(0).widths, (std::map<int, int>{{2, 1800}, {3, 650}}));
    EXPECT_EQ(window->sequence().at(1).widths, (std::map<int, int>{{2, 1000}}));
    EXPECT_EQ(
        recorder.messages,
        QStringList{"2 widths of t.sna lay outside the channels' limits and were brought inside them."});
}

TEST_F(PoseWindowTest, NamesAndLimitsAreTheRobotProfiles) {
    // Typed keys are added to the text already there, so the default name has to go first.
    row(5).name->clear();
    QTest::keyClicks(row(5).name, "Tail");
    row(5).lowest->setValue(900);
    row(5).highest->setValue(2100);
    row(1).highest->setValue(1400);
    const ChannelProfile& five = console.profile().channel(5);
    EXPECT_EQ(five.name, "Tail");
    EXPECT_EQ(five.lowest, 900);
    EXPECT_EQ(five.highest, 2100);
    // The rule holds them for every sender, not only the sliders.
    device->written.clear();
    // A width sent through the console is refused with a message when it lies outside the limits,
    // 1600 against 1400 here. The slider differs: it stops at the limit.
    console.send_width(1, 1600, WidthSource::Typed);
    EXPECT_TRUE(device->written.isEmpty());
    EXPECT_EQ(recorder.messages.size(), 1);
    recorder.messages.clear();

    window.reset();
    open_window();
    EXPECT_EQ(row(5).name->text(), "Tail");
    EXPECT_EQ(row(5).slider->minimum(), 900);
    EXPECT_EQ(row(5).slider->maximum(), 2100);
    EXPECT_EQ(row(1).slider->maximum(), 1400);
    EXPECT_EQ(row(0).name->text(), "Ch0");
    QTest::qWait(20);
    EXPECT_TRUE(device->written.isEmpty()) << "limits read at the start move nothing";

    // A profile loaded elsewhere shows at once.
    RobotProfile other;
    other.channels[0].name = QStringLiteral("head");
    other.channels[0].highest = 2000;
    // The whole profile is replaced, not merged: channel 5, which the new one leaves at its
    // defaults, goes back from 900 to 500.
    console.set_profile(other);
    EXPECT_EQ(row(0).name->text(), "head");
    EXPECT_EQ(row(0).slider->maximum(), 2000);
    EXPECT_EQ(row(5).slider->minimum(), 500);
}

TEST_F(PoseWindowTest, SlidersStartAtAndFollowTheCommandedPose) {
    // "Dr" leaves channel 1 far from the centre.
    WaveGait gait(console);
    gait.start(WaveMode::Dr);
    for (int tick = 0; tick < 4; ++tick) gait.tick();
    gait.stop();
    // The width is optional and is read here without a check, so the gait must have commanded
    // channel 1 by now. The assertion below keeps the test from passing trivially with a servo
    // still at the centre.
    const int left_at = *console.commanded_pose().width(1);
    ASSERT_NE(left_at, 1500);
    window.reset();
    open_window();
    EXPECT_EQ(row(1).slider->value(), left_at);
    EXPECT_EQ(row(1).width->value(), left_at);
    EXPECT_TRUE(row(1).enabled->isChecked()) << "the gait enabled it";
    // Dragging it on moves on from there: no jump to the centre.
    device->written.clear();
    row(1).slider->setValue(left_at - 10);
    settle();
    EXPECT_EQ(device->written, sw_frame(1, left_at - 10));
    // Whatever else moves a servo, the slider follows without sending.
    device->written.clear();
    console.send_width(3, 2100, WidthSource::Typed);
    EXPECT_EQ(row(3).slider->value(), 2100);
    // A slider that echoed the change would send a second, equal frame in this time.
    QTest::qWait(20);
    EXPECT_EQ(device->written, sw_frame(3, 2100));
}

TEST_F(PoseWindowTest, KeepPoseAddsTheEnabledChannelsAsAStep) {
    // With nothing ticked, keeping a pose adds no step and tells the user what to do.
    window->keep_button->click();
    EXPECT_EQ(recorder.messages,
              QStringList{"No channel is enabled: tick the channels the pose should hold."});
    EXPECT_TRUE(window->sequence().empty());

    pose({{0, 1000}, {2, 1200}});
    row(5).slider->setValue(2000);  // not enabled: not in the pose
    window->duration->setValue(500);
    window->keep_button->click();
    // Only channel 0 moves, yet the second step also holds channel 2 at 1200: a step records every
    // enabled channel, not just those changed since the last one.
    pose({{0, 1800}});
    window->duration->setValue(250);
    window->keep_button->click();

    ASSERT_EQ(window->sequence().size(), 2);
    EXPECT_EQ(window->sequence().at(0), (PoseStep{500, {{0, 1000}, {2, 1200}}}));
    EXPECT_EQ(window->sequence().at(1), (PoseStep{250, {{0, 1800}, {2, 1200}}}));
    EXPECT_EQ(table_row(0), (QStringList{"1", "500", "0:1000  2:1200"}));
    EXPECT_EQ(table_row(1), (QStringList{"2", "250", "0:1800  2:1200"}));
    EXPECT_EQ(window->selected_step(), 1) << "the new step is selected";
}

TEST_F(PoseWindowTest, UpDownEditAndDeleteWorkOnTheSelectedStep) {
    for (int width : {1000, 1100, 1200}) {
        pose({{0, width}});
        window->keep_button->click();
    }
    // Names each step by its width on channel 0, which all three have; at(0) would throw for a
    // step without it.
    auto firsts = [this] {
        QList<int> widths;
        for (const PoseStep& step : window->sequence().steps()) widths << step.widths.at(0);
        return widths;
    };
    // Steps are counted from 0 here, while the table numbers them from 1.
    window->select_step(2);
    window->up_button->click();
    EXPECT_EQ(firsts(), (QList<int>{1000, 1200, 1100}));
    EXPECT_EQ(window->selected_step(), 1) << "the selection moves with the step";
    window->up_button->click();
    window->up_button->click();  // at the top: nothing
    EXPECT_EQ(firsts(), (QList<int>{1200, 1000, 1100}));
    window->down_button->click();
    EXPECT_EQ(firsts(), (QList<int>{1000, 1200, 1100}));

    // The hook is handed the selected step's present duration, and what it returns replaces it.
    // The 1000 it is asked with is the duration box's starting value, which this test never
    // changes.
    int asked_with = 0;
    window->ask_duration = [&asked_with](int current) {
        asked_with = current;
        return std::optional<int>(750);
    };
    window->edit_button->click();
    EXPECT_EQ(asked_with, 1000);
    EXPECT_EQ(window->sequence().at(1).duration_ms, 750);
    EXPECT_EQ(table_row(1)[1], "750");

    window->delete_button->click();
    EXPECT_EQ(firsts(), (QList<int>{1000, 1100}));
    // The selection stays at index 1, now the step that followed the deleted one.
    EXPECT_EQ(window->selected_step(), 1);
    EXPECT_EQ(table_row(1)[0], "2") << "steps are numbered anew";
}

TEST_F(PoseWindowTest, PlayStepStopAndEsc) {
    pose({{0, 1000}, {1, 1100}});
    window->keep_button->click();
    pose({{0, 2000}, {1, 1900}});
    window->keep_button->click();

    // The first step goes out within the click. The next is due a whole step duration later, so
    // the short wait below stays well inside step 1.
    window->play_button->click();
    EXPECT_EQ(device->written, sw_frame(0, 1000) + sw_frame(1, 1100));
    EXPECT_TRUE(window->player().playing());
    EXPECT_EQ(row(0).slider->value(), 1000) << "the sliders show the step sent";
    EXPECT_EQ(row(1).width->value(), 1100);
    EXPECT_EQ(window->selected_step(), 0);
    EXPECT_EQ(window->status->text(), "Playing: step 1 of 2");
    QTest::qWait(20);
    EXPECT_EQ(device->written.count('\r'), 2) << "the sliders shown do not send again";

    const int discards = device->discards;
    // A second source of movement is switched on so that Esc can be seen to stop more than the
    // player.
    console.wave_timer().switch_on();
    window->show();
    window->activateWindow();
    // The window must be active for the key to count as typed into it, so the test gives up here
    // if it is not.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(window->player().playing());
    EXPECT_FALSE(console.wave_timer().is_on()) << "Esc stops everything that moves the robot";
    EXPECT_GT(device->discards, discards);
    EXPECT_EQ(device->written.count('\r'), 2) << "Esc sends nothing";

    device->written.clear();
    // Stepping goes on from the step last played: step 2 first, then round to step 1.
    window->step_button->click();
    window->step_button->click();
    EXPECT_EQ(device->written, sw_frame(0, 2000) + sw_frame(1, 1900) + sw_frame(0, 1000) + sw_frame(1, 1100));

    window->loop_button->click();
    EXPECT_TRUE(window->player().looping());
    // 1500 is in neither step, so the slider's value really changes whichever step is showing;
    // setting an equal value would signal nothing.
    row(0).slider->setValue(1500);  // the hand takes over
    EXPECT_FALSE(window->player().playing());
    window->loop_button->click();
    window->stop_button->click();
    EXPECT_FALSE(window->player().playing());
}

TEST_F(PoseWindowTest, ExportAndImportThroughTheDialogs) {
    window->export_button->click();
    EXPECT_EQ(recorder.messages, QStringList{"The sequence has no steps to export."});

    pose({{3, 900}});
    window->keep_button->click();
    pose({{3, 2100}, {4, 1300}});
    window->keep_button->click();
    const QString path = files.path(QStringLiteral("taught.sna"));
    window->ask_export_path = [&path] { return path; };
    window->export_loop->setChecked(true);
    window->export_button->click();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), export_sna(window->sequence(), true).toUtf8());
    file.close();

    // A copy of its own, so clearing the window's sequence below leaves it whole for the
    // comparison.
    const PoseSequence taught = window->sequence();
    window->sequence().clear();
    // The sequence was cleared behind the window's back, so the table has to be told.
    window->refresh_steps();
    // Unticked so that the tick seen after the import can only have come from the file.
    window->export_loop->setChecked(false);
    window->ask_import_path = [&path] { return path; };
    window->import_button->click();
    EXPECT_EQ(window->sequence(), taught);
    EXPECT_TRUE(window->export_loop->isChecked()) << "a loop comes back as a loop";
    EXPECT_EQ(window->steps_table->rowCount(), 2);

    recorder.messages.clear();
    const QString bad = files.write("SO\nSW 0 1000\n", QStringLiteral("bad.sna"));
    window->ask_import_path = [&bad] { return bad; };
    window->import_button->click();
    EXPECT_EQ(
        recorder.messages,
        QStringList{"bad.sna cannot be shown as steps: line 1: SO sends a command that a step cannot hold; "
                    "steps hold only widths (SW)"});
    EXPECT_EQ(window->sequence(), taught) << "a refused script changes nothing";
}

TEST_F(PoseWindowTest, EveryControlHasATipAndAName) {
    for (QWidget* control : window->controls()) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_FALSE(control->toolTip().isEmpty());
        // Read out: the caption, or the name a field without one is given.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
        EXPECT_LE(control->toolTip().size(), 90) << "a tooltip is read at a glance";
    }
    // Eight controls for each channel and 15 for the rest of the window. A new control changes
    // this sum and needs a tooltip and an accessible name, which the loop above then checks.
    EXPECT_EQ(window->controls().size(), size_t(8 * kPoseChannels + 15));
}

// Fills the window with a lifelike sequence of two steps for the picture. The only thing checked
// here is that the window is visible; the wait before that gives it time to paint.
TEST_F(PoseWindowTest, Picture) {
    const QString names[] = {"Head", "Neck", "Body 1", "Body 2", "Body 3", "Body 4", "Tail"};
    for (int channel = 0; channel < 7; ++channel) row(channel).name->setText(names[channel]);
    row(1).lowest->setValue(900);
    row(1).highest->setValue(2100);
    pose({{0, 1000}, {1, 1250}, {2, 1500}, {3, 1750}, {4, 2000}, {5, 1800}, {6, 1600}});
    window->keep_button->click();
    pose({{0, 2000}, {1, 1750}, {2, 1500}, {3, 1250}, {4, 1000}, {5, 1200}, {6, 1400}});
    window->duration->setValue(600);
    window->keep_button->click();
    window->show();
    QTest::qWait(20);
    EXPECT_TRUE(window->isVisible());
    keep_picture({window.get()}, QStringLiteral("pose_window"));
    window->close();
}

}  // namespace
}  // namespace snake::testing
