#include "drive/drive.h"

#include "profile/robot_profile.h"
#include "support/event_loop.h"
#include "support/fake_console.h"

#include <QDeadlineTimer>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace snake::testing {
namespace {

using Clock = std::chrono::steady_clock;

// One SW frame as the drive sent it, with the tick it belongs to.
struct SentFrame {
    // Read from the drive's counter inside the frame listener, so frames sent in one tick share a
    // number and a change of number marks the start of a new tick.
    std::uint64_t tick;
    int channel;
    int width;
    Clock::time_point when;
    Clock::time_point line_free;  // when this frame will have left the wire
};

// The console, link, device and recorder come from the base fixture, which is constructed before
// the drive and destroyed after it, so the reference the drive is given stays valid for its whole
// life.
class DriveTest : public FakeConsoleTest {
protected:
    // A short ramp keeps the tests quick; the slew limits are the usual ones.
    static SlewLimits quick_ramp() {
        SlewLimits limits;
        limits.ramp_s = 0.05;
        return limits;
    }
    void SetUp() override {
        console.connect_port();
        drive.set_frame_listener([this](int channel, int width) {
            sent.push_back({drive.stats().ticks, channel, width, Clock::now(), link.line_free_at()});
        });
    }
    // The condition is tested before each round of events and once more at the end, so one that
    // comes true in the last round still counts. A condition that is never true turns this into a
    // plain wait for timeout_ms.
    bool run_until(const std::function<bool()>& done, int timeout_ms = 3000) {
        QDeadlineTimer deadline(timeout_ms);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        return done();
    }
    void start_moving(int modules, double speed) {
        drive.set_modules(modules);
        drive.set_targets({30, 40, speed, 0});
        drive.start();
    }

    Drive drive{console, quick_ramp()};
    std::vector<SentFrame> sent;
};

TEST_F(DriveTest, StartPreparesTheServosThenSendsAStraightBodyHeadFirst) {
    start_moving(4, 0.5);
    ASSERT_TRUE(run_until([&] { return sent.size() >= 4; }));
    // One SE goes out per driven module, here 00 to 03, between SO and SC. In an SW frame two
    // digits of channel are followed by the width in four hex digits: 05dc is 1500, the centre.
    const QByteArray prepare = "SO\rSE00\rSE01\rSE02\rSE03\rSC\r";
    EXPECT_TRUE(device->written.startsWith(prepare + "SW0005dc\rSW0105dc\r"))
        << device->written.toStdString();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sent[size_t(i)].channel, i);
        // The ramp may already have begun when the first tick falls, so the width may be a little
        // off 1500; 10 us is less than one degree of bend (1000 / 90 = 11.1 us).
        EXPECT_NEAR(sent[size_t(i)].width, 1500, 10)
            << "the first tick comes before the amplitude has ramped in";
    }
    EXPECT_TRUE(drive.running());
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(DriveTest, EachTickSendsOnlyChangedWidthsInModuleOrder) {
    start_moving(6, 1.0);
    ASSERT_TRUE(run_until([&] { return drive.stats().ticks >= 30; }));
    drive.halt();
    std::map<int, int> last;
    std::map<std::uint64_t, int> last_channel_in_tick;
    for (const SentFrame& f : sent) {
        SCOPED_TRACE(::testing::Message() << "tick " << f.tick << " channel " << f.channel);
        ASSERT_GE(f.channel, 0);
        ASSERT_LT(f.channel, 6);
        auto it = last.find(f.channel);
        // A channel's first frame has nothing to be compared with; from the second on, the width
        // must differ from the last one sent on that channel.
        if (it != last.end()) {
            EXPECT_NE(it->second, f.width) << "an unchanged width went out again";
        }
        last[f.channel] = f.width;
        auto order = last_channel_in_tick.find(f.tick);
        // Channels must rise within a tick but may leave gaps, because a module whose width did
        // not change is left out.
        if (order != last_channel_in_tick.end()) {
            EXPECT_GT(f.channel, order->second) << "out of module order";
        }
        last_channel_in_tick[f.tick] = f.channel;
    }
    EXPECT_EQ(drive.stats().frames, sent.size());
    // The wave moves: every module's width changed more than once.
    for (int channel = 0; channel < 6; ++channel) {
        const auto count =
            std::count_if(sent.begin(), sent.end(), [&](const SentFrame& f) { return f.channel == channel; });
        EXPECT_GT(count, 3) << channel;
    }
}

TEST_F(DriveTest, ABodyAtRestSendsNothingOnceItsPoseIsOut) {
    start_moving(5, 0.0);
    // The ramp is short; after it the pose stands still.
    ASSERT_TRUE(run_until([&] { return !drive.motion().ramping(); }));
    // The ramp can end between ticks, so the final pose may still have to go out; this wait lets
    // it leave before the frames are counted.
    run_for(60);
    const auto frames = sent.size();
    const auto ticks = drive.stats().ticks;
    run_for(150);
    EXPECT_GT(drive.stats().ticks, ticks) << "it still ticks";
    EXPECT_EQ(sent.size(), frames) << "but sends nothing";
    EXPECT_TRUE(drive.running());
}

TEST_F(DriveTest, HaltStopsAtOnceAndHoldsThePose) {
    start_moving(9, 1.0);
    ASSERT_TRUE(run_until([&] { return drive.stats().ticks >= 5; }));
    drive.halt();
    EXPECT_FALSE(drive.running());
    // Taken straight after the halt, before events run again, so a tick still pending in the event
    // loop would show up as extra bytes.
    const QByteArray written = device->written;
    run_for(150);
    EXPECT_EQ(device->written, written) << "no frame after Halt, not even a centring one";
    EXPECT_EQ(device->discards, 0) << "frames of the last tick complete the pose";
}

TEST_F(DriveTest, WidthsPassTheRobotsTrimDirectionLimitsAndJoints) {
    RobotProfile robot;
    robot.channels[0].trim = 100;
    robot.channels[1].direction = -1;
    robot.channels[2].lowest = 1400;
    robot.channels[2].highest = 1600;
    robot.channels[3].joint.reset();  // no joint: never sent
    robot.channels[4].joint = 3;      // the fourth joint sits on channel 4
    robot.channels[4].trim = -50;
    console.set_profile(robot);

    // Only the turn: every joint bends by the same angle.
    SlewLimits fast_turn = quick_ramp();
    // At this rate the turn reaches 30 degrees in 0.03 s. Amplitude and speed are zero, so no wave
    // is added and the widths stay put once the turn has arrived.
    fast_turn.turn_deg_per_s = 1000;
    Drive d(console, fast_turn);
    // Four modules means joints 0 to 3, not channels 0 to 3: joint 3 sits on channel 4 here, so
    // channel 4 is driven and channel 3 is not.
    d.set_modules(4);
    d.set_targets({0, 0, 0, 30});
    d.start();
    ASSERT_TRUE(run_until([&] { return d.motion().turn() == 30 && d.stats().ticks > 3; }));
    d.halt();
    // 30 degrees is 1500 + 30 * 1000 / 90 = 1833 us before the robot's rule.
    struct Case {
        int channel;
        std::optional<int> width;
        const char* why;
    };
    // From 1833.3: 1833 + 100 = 1933 with trim; mirrored, 1500 - 333.3 = 1166.7, which rounds to
    // 1167; channel 2 stops at its highest, 1600; and 1833 - 50 = 1783 on channel 4.
    const Case cases[] = {
        {0, 1933, "trim moves the centre"},
        {1, 1167, "a mirrored servo bends the other way"},
        {2, 1600, "held at the channel's limit"},
        {3, std::nullopt, "no joint there"},
        {4, 1783, "the joint found on its channel, with its trim"},
        {5, std::nullopt, "beyond the modules driven"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(d.last_sent(c.channel), c.width);
        // The driven channels are trimmed, so the start gave each its own
        // centre instead of SC; the channels it does not drive got nothing.
        EXPECT_EQ(console.commanded_pose().width(c.channel), c.width) << "the commanded pose shows the drive";
    }
    // Channel 2 would go on past 1600 as the turn grows, but the held width stays the same and is
    // not sent again, so it is counted once.
    EXPECT_EQ(d.stats().held, 1u) << "the held width went out once and stayed";
    EXPECT_EQ(console.held_widths(), d.stats().held);
}

// Each joint turns about the axis of the channel that moves it, in the
// family asked for: at speed 0 the phase stays at 0, so the pose is the
// family's at phase 0.
TEST_F(DriveTest, EachJointMovesAboutItsChannelsAxisInTheFamilyAskedFor) {
    RobotProfile robot;
    // Joints alternate yaw and pitch from the head; joint 1 sits on channel 5.
    robot.channels[1].joint.reset();
    robot.channels[5].joint = 1;
    robot.channels[5].axis = JointAxis::Pitch;
    robot.channels[3].axis = JointAxis::Pitch;
    console.set_profile(robot);
    struct Case {
        GaitFamily family;
        std::map<int, int> widths;  // channel: width
    };
    // Amplitude 30, pitch amplitude 18, lag 40, no turn.
    const auto width = [](double deg) { return drive_width(deg); };
    const double beta = 40 * std::numbers::pi / 180;
    const Case cases[] = {
        {GaitFamily::Undulation, {{0, 1500}, {5, 1500}, {2, width(30 * std::sin(-2 * beta))}, {3, 1500}}},
        {GaitFamily::Rolling, {{0, 1500}, {5, width(30)}, {2, 1500}, {3, width(30)}}},
        // The lifting wave a quarter period ahead of the sideways one: P cos(i beta).
        {GaitFamily::Sidewinding,
         {{0, 1500},
          {5, width(18 * std::cos(beta))},
          {2, width(30 * std::sin(-2 * beta))},
          {3, width(18 * std::cos(3 * beta))}}},
    };
    SlewLimits fast = quick_ramp();
    fast.amplitude_deg_per_s = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(family_name(c.family)));
        Drive d(console, fast);
        d.set_modules(4);
        d.set_targets({30, 40, 0, 0, c.family, 18});
        d.start();
        ASSERT_TRUE(run_until([&] { return !d.motion().ramping() && d.stats().ticks > 3; }));
        d.halt();
        for (const auto& [channel, w] : c.widths) EXPECT_EQ(d.last_sent(channel), w) << "channel " << channel;
        EXPECT_EQ(d.last_sent(1), std::nullopt) << "no joint there";
    }
}

TEST(DriveStops, EveryWayOfStoppingHaltsWithAtMostOneMessage) {
    struct Case {
        const char* name;
        std::function<void(FakeConsole&)> stop;
        int messages;
    };
    const Case cases[] = {
        {"Esc", [](FakeConsole& f) { f.console.stop_everything(); }, 0},
        {"Disconnect", [](FakeConsole& f) { f.console.disconnect_port(); }, 0},
        {"a vanished device", [](FakeConsole& f) { f.device->vanish(); }, 1},
        {"a failing write", [](FakeConsole& f) { f.device->fail_writes = true; }, 1},
        {"a short write", [](FakeConsole& f) { f.device->write_limit = 3; }, 1},
    };
    for (const bool fails_at_start : {true, false}) {
        SCOPED_TRACE(fails_at_start ? "a line that fails at Start" : "a line that works");
        FakeConsole fake;
        fake.console.connect_port();
        fake.device->fail_writes = fails_at_start;
        Drive drive(fake.console);
        drive.start();
        EXPECT_EQ(drive.running(), !fails_at_start);
        EXPECT_EQ(fake.recorder.messages.size(), fails_at_start ? 1 : 0) << "one message, not one per servo";
        // A working line takes SO, one SE per module and SC, hence 2 + kMaxModules. On a failing
        // line the first write ends the start, which is why the user gets a single message. No
        // events have run yet, so no tick has added a write.
        EXPECT_EQ(fake.device->write_calls, fails_at_start ? 1 : 2 + Drive::kMaxModules);
        drive.halt();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeConsole fake;
        fake.console.connect_port();
        Drive drive(fake.console);
        bool told_halted = false;
        drive.set_running_listener([&](bool running) { told_halted = !running; });
        drive.set_targets({30, 40, 1.0, 0});
        drive.set_modules(9);
        drive.start();
        // One deadline covers both waits below, for the first ticks and for the stop.
        QDeadlineTimer deadline(3000);
        while (drive.stats().ticks < 3 && !deadline.hasExpired()) run_for(5);
        ASSERT_GE(drive.stats().ticks, 3u);
        // The two write failures only take effect at the next write, so the drive may run on until
        // its next tick; the loop below gives it time to notice.
        c.stop(fake);
        while (drive.running() && !deadline.hasExpired()) run_for(5);
        EXPECT_FALSE(drive.running());
        EXPECT_TRUE(told_halted);
        const int writes = fake.device->write_calls;
        run_for(100);
        EXPECT_EQ(fake.device->write_calls, writes) << "nothing more is sent";
        EXPECT_EQ(fake.recorder.messages.size(), c.messages)
            << fake.recorder.messages.join(" | ").toStdString();
    }
}

TEST_F(DriveTest, TicksWaitForTheLineAndCountWhatTheySkip) {
    console.set_line_pacing(true);  // the fake line now takes 9600 baud's time
    start_moving(9, 1.0);
    ASSERT_TRUE(run_until([&] { return drive.stats().ticks >= 3; }));
    // Another sender fills the line for about half a second.
    for (int i = 0; i < 50; ++i) link.write_SW(9, 1500 + i);
    // The 50 frames of 9 bytes take 450 * 10 / 9600 = 0.47 s at ten bits a byte. They go to
    // channel 9, outside the channels 0 to 8 that the drive uses.
    const Clock::time_point line_free = link.line_free_at();
    const std::size_t before = sent.size();
    // A tick sends at most nine frames, so more than nine new ones prove that at least two ticks
    // ran after the line was filled.
    ASSERT_TRUE(run_until([&] { return sent.size() > before + 9; }));
    // Through means all but the very last byte (about a millisecond).
    const auto last_byte = std::chrono::microseconds(1042);
    EXPECT_GE(sent[before].when, line_free - last_byte) << "a drive frame went out while the line was busy";
    EXPECT_GE(drive.stats().skipped, 1u);
    EXPECT_EQ(console.skipped_ticks(), drive.stats().skipped) << "the console's one count has them";
    // A tick starts only once the line clock is through with the last one.
    for (std::size_t i = 1; i < sent.size(); ++i) {
        // Frames within one tick may queue behind each other; the wait for the line is required
        // only where the tick number changes.
        if (sent[i].tick == sent[i - 1].tick) continue;
        EXPECT_GE(sent[i].when, sent[i - 1].line_free - last_byte)
            << "tick " << sent[i].tick << " did not wait for the line";
    }
}

TEST_F(DriveTest, WithRepliesTicksWaitForThemAndEscWhileOneIsAwaitedSendsNothingMore) {
    // A controller that answers one frame every 30 ms: the drive's frames
    // queue behind their replies, a tick due meanwhile is skipped and
    // counted, and Esc stops it with one reply still awaited.
    switch_feedback(true);
    // The number of replies given so far. A carriage return ends each frame, so more returns in
    // the written bytes than replies means a frame is waiting for its answer.
    qsizetype answered = 0;
    QTimer controller;
    QObject::connect(&controller, &QTimer::timeout, [&] {
        if (device->written.count('\r') > answered) {
            ++answered;
            device->arrive("ok\r");
        }
    });
    controller.start(30);
    start_moving(5, 1.0);
    // Waiting for a busy link as well makes sure that a reply is outstanding when everything is
    // stopped below.
    ASSERT_TRUE(run_until([&] { return drive.stats().ticks >= 3 && !link.idle(); }));
    EXPECT_GE(drive.stats().skipped, 1u);
    EXPECT_EQ(console.skipped_ticks(), drive.stats().skipped);
    EXPECT_LE(device->written.count('\r'), answered + 1) << "one frame at a time awaits its reply";
    console.stop_everything();
    const QByteArray written = device->written;
    // 300 ms is ten periods of the controller's timer, enough for the outstanding reply to arrive
    // and leave the link idle.
    run_until([] { return false; }, 300);
    EXPECT_FALSE(drive.running());
    EXPECT_EQ(device->written, written) << "nothing more leaves after Esc";
    EXPECT_TRUE(link.idle()) << "the frame on its way took its reply";
    EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.join(" | ").toStdString();
}

}  // namespace
}  // namespace snake::testing
