// Whoever sends, no frame that sets a width leaves with a width outside a
// channel's limits, and computed motion reaches only the channels the robot
// profile maps its joints to. Two robots that have broken this before: one
// with a narrow, trimmed, mirrored head and a gripper that is no joint, one
// whose head's limits leave out 1500.
#include "drive/drive.h"
#include "gait/prepare_servos.h"
#include "gait/sine_gait.h"
#include "gait/wave_gait.h"
#include "pose/pose_sender.h"
#include "script/script_loader.h"
#include "script/script_runner.h"
#include "support/fake_console.h"
#include "support/script_files.h"

#include <gtest/gtest.h>

#include <functional>

using namespace snake;
using namespace snake::testing;

namespace {

// Builds two robot profiles, lets a table of senders loose on each, and scans the raw bytes for a
// width or channel the profile forbids. Every pairing gets its own FakeConsole, and check_frames()
// returns the first offending frame as text, or nothing. Typed, scripted and slider widths are
// checked against the limits; computed motion must also keep to channels with a joint and cause no
// message. The remaining tests pin down exact results for a refused script row, the servo
// preparation and the cycle test.
RobotProfile narrow_profile() {
    RobotProfile p;
    p.name = QStringLiteral("narrow");
    ChannelProfile& head = p.channels[0];
    // Limits 1400 and 1600, trim 50, mirrored, joint 0. The trim puts the centre at 1550, so a
    // swing reaches the upper limit sooner than the lower one.
    head = {QStringLiteral("head"), 1400, 1600, 50, -1, 0};
    ChannelProfile& gripper = p.channels[5];
    // No joint, so computed motion has to leave this channel alone. Its limits also leave out
    // 1500, which affects SC and an SG of 1500, as both address all channels.
    gripper = {QStringLiteral("gripper"), 1600, 2000, 0, 1, std::nullopt};
    return p;
}

RobotProfile offset_profile() {
    RobotProfile p;
    p.name = QStringLiteral("offset");
    p.modules = 3;
    // A default channel already has a joint. Clearing them all first leaves three mapped channels
    // once joints 0, 1 and 2 are assigned below.
    for (ChannelProfile& c : p.channels) c.joint.reset();
    // The trim of 300 moves the centre to 1800, the middle of these limits, while plain 1500 lies
    // below them.
    p.channels[0] = {QStringLiteral("head"), 1600, 2000, 300, 1, 0};
    p.channels[1].joint = 1;
    p.channels[2].joint = 2;
    return p;
}

// What went wrong with the frames written, or empty: a width outside a
// channel's limits (SW, and SG and SC for every channel), or a computed
// sender reaching a channel that is no joint.
QString check_frames(const QByteArray& written, const RobotProfile& profile, bool computed) {
    const auto outside = [&](int channel, int width) {
        const ChannelProfile& c = profile.channel(channel);
        // Both limits belong to the allowed range: a width held exactly at one of them passes.
        return width < c.lowest || width > c.highest;
    };
    for (const QByteArray& frame : written.split('\r')) {
        if (frame.startsWith("SW")) {
            const int channel = frame.mid(2, 2).toInt();
            const int width = frame.mid(4, 4).toInt(nullptr, 16);
            if (outside(channel, width)) return QString::fromLatin1(frame) + " is outside its limits";
            // Applies to computed senders alone, since a person may move a gripper by button or
            // slider.
            if (computed && !profile.is_joint(channel)) return QString::fromLatin1(frame) + " moves no joint";
        }
        if (frame.startsWith("SG") || frame == "SC") {
            // SC carries no number and stands for 1500; SG has its width in the four hex digits
            // after the code.
            const int width = frame == "SC" ? 1500 : frame.mid(2, 4).toInt(nullptr, 16);
            // These frames name no channel and move them all, so a single channel with tighter
            // limits is enough to forbid the frame.
            for (int channel = 0; channel < servo::kChannels; ++channel)
                if (outside(channel, width)) return QString::fromLatin1(frame) + " passes a limit";
        }
        // Enabling is checked as well as moving, because preparation sends SE before any width.
        if (computed && frame.startsWith("SE") && !profile.is_joint(frame.mid(2, 2).toInt()))
            return QString::fromLatin1(frame) + " enables a channel that is no joint";
    }
    return {};
}

class NoWidthPastProfile : public FakeConsoleTest {};

TEST_F(NoWidthPastProfile, EverySenderOnBothRobots) {
    ScriptFiles files;
    const QString script = files.write("timer 100\nSO\nSC\nSW 1 1400\nSW 1 1600\nSG 1500\n");
    struct Sender {
        const char* name;
        // When true, the joint rule applies and a message counts as a failure. The others may be
        // refused with a message, as long as no forbidden frame leaves.
        bool computed;
        std::function<void(Console&)> send;
    } senders[] = {
        {"SC button", false, [](Console& c) { c.dispatch(&CSnake::write_SC); }},
        {"SG button", false, [](Console& c) { c.send_all_widths(1500); }},
        {"SW button on the gripper", false, [](Console& c) { c.send_width(5, 1500, WidthSource::Typed); }},
        {"script", false,
         [&](Console& c) {
             load_script(c.script(), script, &c.script_listing());
             ScriptRunner runner(c);
             c.script_timer().switch_on();
             for (int i = 0; i < 6; ++i) runner.step();
         }},
        {"Dr", true,
         [](Console& c) {
             WaveGait gait(c);
             gait.start(WaveMode::Dr);
             for (int i = 0; i < 12; ++i) gait.tick();
             gait.stop();
         }},
        {"Pa", true,
         [](Console& c) {
             WaveGait gait(c);
             gait.start(WaveMode::Pa);
             for (int i = 0; i < 12; ++i) gait.tick();
             gait.stop();
         }},
        {"sine gait, nine modules", true,
         [](Console& c) {
             SineGait gait(c);
             // Nine modules ask for more joints than the offset robot's three, so joints without a
             // channel have to be passed over.
             SineInputs in = designed_sine_inputs(9, QStringLiteral("100"));
             gait.start(in);
             for (int tick = 1; tick < 25; ++tick) gait.send_widths(tick);
             gait.stop();
         }},
        {"drive, nine modules", true,
         [](Console& c) {
             Drive drive(c);
             drive.set_modules(9);
             drive.set_targets({60, 40, 2.0, 20});
             drive.start();
             // A drive that failed to start would send nothing and pass the scan unnoticed.
             // ASSERT_TRUE leaves just this lambda, which it can do because the lambda returns
             // void.
             ASSERT_TRUE(drive.running());
             for (int i = 0; i < 40; ++i) drive.tick();
             drive.halt();
         }},
        {"pose sliders", false,
         [](Console& c) {
             PoseSender pose(c);
             for (int channel = 0; channel < 6; ++channel) {
                 // Both widths lie outside either head's limits, one below and one above. The
                 // drain between them matters: without it 2500 would replace the waiting 500, and
                 // the lower limit would go untested.
                 pose.set_width(channel, 500);
                 pose.drain();
                 pose.set_width(channel, 2500);
                 pose.drain();
             }
         }},
    };
    for (const RobotProfile& profile : {narrow_profile(), offset_profile()}) {
        for (const Sender& sender : senders) {
            SCOPED_TRACE(profile.name.toStdString() + ", " + sender.name);
            // A new console for each pairing, so neither frames, messages nor the other robot's
            // profile carry over.
            FakeConsole line;
            line.console.set_profile(profile);
            sender.send(line.console);
            const QString fault = check_frames(line.device->written, profile, sender.computed);
            EXPECT_TRUE(fault.isEmpty()) << fault.toStdString() << "\n" << line.device->written.toStdString();
            // Computed motion never asks for what the profile refuses.
            if (sender.computed) {
                EXPECT_TRUE(line.recorder.messages.isEmpty())
                    << line.recorder.messages.join('|').toStdString();
            }
        }
    }
}

TEST_F(NoWidthPastProfile, ARefusedRowStopsTheScriptAndNamesItsLine) {
    // The offset head cannot be centred: SC is refused at its row, and the
    // rows after it are never sent.
    console.set_profile(offset_profile());
    ScriptFiles files;
    const QString path = files.write("timer 100\nSO\nSC\nSW 1 1400\nSW 1 1600\n");
    load_script(console.script(), path, &console.script_listing());
    ScriptRunner runner(console);
    runner.rewind();
    runner.start_auto();
    // Runs until the refusal switches the timer off. The bound of eight ticks, more than the
    // script has rows, keeps a script that fails to stop from looping forever.
    for (int i = 0; i < 8 && console.script_timer().is_on(); ++i) runner.tick();
    EXPECT_EQ(device->written, "SO\r");
    ASSERT_EQ(recorder.messages.size(), 1) << recorder.messages.join('|').toStdString();
    EXPECT_TRUE(recorder.messages[0].contains("Channel 0 (head)")) << recorder.messages[0].toStdString();
    EXPECT_EQ(recorder.details[0], "Line 3: SC");
    EXPECT_FALSE(console.script_timer().is_on());
    EXPECT_EQ(runner.refused_row(), 2);
    EXPECT_EQ(console.script().pc, 2);
}

// One SC frame centres the default robot. The other two get a SW for each joint at 1500 plus its
// trim: 1800 is 0708 for the offset head and 1550 is 060e for the narrow one, while untrimmed
// joints get 05dc.
TEST_F(NoWidthPastProfile, PreparationCentresEachJointWhereSCWouldBeRefused) {
    struct Case {
        const char* name;
        RobotProfile profile;
        int joints;
        QByteArray frames;
    } cases[] = {
        {"default robot: SC as always", RobotProfile{}, 3, "SO\rSE00\rSE01\rSE02\rSC\r"},
        // 1500 is outside the head's 1600..2000: its trimmed centre 1800.
        {"limits leave out 1500", offset_profile(), 3,
         "SO\rSE00\rSE01\rSE02\rSW000708\rSW0105dc\rSW0205dc\r"},
        // The gripper (channel 5, no joint) is left alone: joint 5 has no
        // channel, so nine modules enable eight.
        {"a gripper among the channels", narrow_profile(), 9,
         "SO\rSE00\rSE01\rSE02\rSE03\rSE04\rSE06\rSE07\rSE08\r"
         "SW00060e\rSW0105dc\rSW0205dc\rSW0305dc\rSW0405dc\rSW0605dc\rSW0705dc\rSW0805dc\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeConsole line;
        line.console.set_profile(c.profile);
        // Leaving out a joint that has no channel does not count as a failure: the call returns
        // true and shows no message.
        EXPECT_TRUE(prepare_servos(line.console, c.joints, OnFailure::Stop));
        EXPECT_EQ(line.device->written, c.frames);
        EXPECT_TRUE(line.recorder.messages.isEmpty()) << line.recorder.messages.join('|').toStdString();
    }
}

TEST_F(NoWidthPastProfile, TheCycleTestFollowsTheProfile) {
    RobotProfile no_cycle;
    no_cycle.name = QStringLiteral("fragile");
    // The profile alone decides about the cycle test; its channels and limits stay at their
    // defaults here.
    no_cycle.cycle_test = false;
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed);
        FakeConsole line;
        line.console.set_profile(allowed ? RobotProfile{} : no_cycle);
        line.console.dispatch(&CSnake::write_YT, 64, 192);
        // The two arguments go out as hex pairs, 64 as 40 and 192 as c0. When the profile forbids
        // the test, nothing is written and one message says so.
        EXPECT_EQ(line.device->written, allowed ? QByteArray("YT40c0\r") : QByteArray());
        EXPECT_EQ(line.recorder.messages.size(), allowed ? 0 : 1);
    }
}

}  // namespace
