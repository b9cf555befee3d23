/*
 * Checks a sine gait that turns text inputs for up to nine modules into servo frames, one SW frame
 * per module and tick. The first tests pin the width formula by itself; the others run the gait
 * against a fake device and compare the bytes written, the log lines and the messages shown. An
 * accepted start sends the prepare frames and tick 0, then the console's sine timer, or a direct
 * call to tick(), sends the later ticks. With feedback on, a tick lasts until its replies are in,
 * so those tests run the event loop before they look at the results.
 */
#include "gait/sine_gait.h"

#include "gait_frames.h"
#include "support/fake_console.h"

#include <QList>
#include <QTest>
#include <QTimer>

#include <array>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace snake::testing {
namespace {

// Widths are cut down to whole numbers, not rounded: at tick 1 the sine term is 500 * sin(18°) =
// 154.5, and 1654.5 becomes 1654. The peak at tick 5 is 1999 and tick 10 gives 1499, because the
// sine there falls a hair short of 1 and of 0. A change to the constant for the turn or to the
// rounding shows up here.
TEST(SineWidth, InitialValuesGiveTheKnownSequenceOverOnePeriod) {
    const int expected[] = {1500, 1654, 1793, 1904, 1975, 1999, 1975, 1904, 1793, 1654, 1499,
                            1345, 1206, 1095, 1024, 1000, 1024, 1095, 1206, 1345, 1500};
    for (int tick = 0; tick <= 20; ++tick) {
        SCOPED_TRACE(tick);
        EXPECT_EQ(sine_width(500, 0, 1500, 20, tick), expected[tick]);
    }
}

// With period 1 each tick is a whole turn, so the width should stay at the offset. The 1507 at
// tick 1000 records that the turn used is slightly more than exact: the excess adds up to roughly
// 0.015 radians, and 500 * sin(0.015) is a little over 7. Period 0 must give the offset and not a
// division by zero.
TEST(SineWidth, PhaseAmplitudeAndPeriodCases) {
    struct Case {
        const char* name;
        double amplitude, phase, offset, period;
        std::int32_t tick;
        int width;
    };
    const Case cases[] = {
        {"phase 90 starts at the peak", 500, 90, 1500, 20, 0, 1999},
        {"phase -90 starts at the trough", 500, -90, 1500, 20, 0, 1000},
        {"phase 270 equals -90", 500, 270, 1500, 20, 0, 1000},
        {"full amplitude peak", 1000, 90, 1500, 20, 0, 2499},
        {"amplitude 0 holds the offset", 0, 45, 1234, 20, 7, 1234},
        {"period 1 lands on the same point", 500, 0, 1500, 1, 3, 1500},
        {"period 1 drifts slowly", 500, 0, 1500, 1, 1000, 1507},
        {"no period holds the offset", 500, 0, 1500, 0, 0, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sine_width(c.amplitude, c.phase, c.offset, c.period, c.tick), c.width);
    }
}

// Holds the input texts as one flat array of three columns of nine rows: amplitudes at 0 to 8,
// phases at 9 to 17, offsets at 18 to 26. Index 21 is therefore the offset of module 3. Tests edit
// single entries and then call start().
class SineGaitTest : public FakeConsoleTest {
protected:
    // These values pass validation: amplitude 500 around offset 1500 swings between 1000 and 2000.
    // All nine rows are filled, so a test can raise the module count without supplying more texts.
    void SetUp() override {
        for (int row = 0; row < 9; ++row) {
            texts[row] = "500";
            texts[9 + row] = "0";
            texts[18 + row] = "1500";
        }
        gait.set_module_count(4);
    }
    // Start with texts (index 9 * column + row) and the gait's module count.
    void start() {
        SineInputs in;
        for (size_t row = 0; row < 9; ++row) {
            in.amplitude[row] = texts[row];
            in.phase[row] = texts[9 + row];
            in.offset[row] = texts[18 + row];
        }
        in.timer = timer_text;
        in.period = period_text;
        // The count comes from the gait, so a test that wants another number of modules has to
        // call set_module_count() before start().
        in.module_count = gait.module_count();
        gait.start(in);
    }
    // Empties the record of the prepare frames, tick 0 and any messages, so that later
    // expectations see only what the test itself causes.
    void start_and_forget() {
        start();
        device->written.clear();
        window.lines.clear();
        recorder.messages.clear();
    }

    // The console's own timer, not a copy: tests read from it whether the gait set it going and at
    // what interval.
    TickTimer& timer1 = console.sine_timer();
    SineGait gait{console};
    std::array<QString, 27> texts;
    QString timer_text = "100";
    QString period_text = "20";
};

struct StartCase {
    const char* name;
    int modules;
    // Applied on top of the texts from SetUp, so a case names only the fields in which it differs.
    std::vector<std::pair<int, QString>> edits;  // index 9 * column + row
    QString timer = "100";
    QString period = "20";
    QString message;  // empty: accepted
};

// Takes the message before timer and period, unlike the struct, because most cases change only the
// texts and the message.
StartCase start_case(const char* name, int modules, std::vector<std::pair<int, QString>> edits,
                     QString message = {}, QString timer = "100", QString period = "20") {
    return {name, modules, std::move(edits), std::move(timer), std::move(period), std::move(message)};
}

// GoogleTest finds this by argument-dependent lookup and prints the case's name on failure instead
// of the raw bytes of the struct.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartValidation : public SineGaitTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartValidation, AcceptsOrRejectsWithItsMessage) {
    const StartCase& c = GetParam();
    gait.set_module_count(c.modules);
    for (const auto& [index, text] : c.edits) texts[static_cast<size_t>(index)] = text;
    timer_text = c.timer;
    period_text = c.period;
    start();
    if (c.message.isEmpty()) {
        EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.join('|').toStdString();
        EXPECT_TRUE(gait.running());
        // Only the beginning is compared, since the frames of tick 0 follow the prepare frames.
        EXPECT_TRUE(device->written.startsWith(prepare_frames(c.modules)));
    } else {
        // The whole list is compared, so a start with several bad fields must report just the
        // first one it meets.
        EXPECT_EQ(recorder.messages, QStringList{c.message});
        EXPECT_FALSE(gait.running());
        EXPECT_FALSE(timer1.ticking());
        EXPECT_TRUE(device->written.isEmpty());
    }
}

// The leading space belongs to the message and is compared too. The cases append the module
// number, counted from 0.
const QString kAmp = QStringLiteral(" Ungültiger Wert im Feld Amp");
const QString kOffset = QStringLiteral(" Ungültiger Wert im Feld Offset");
const QString kNoInt = QStringLiteral("Kein Integer-Wert im Feld ");

// The offset limits depend on the amplitude: the swing must stay within 500 to 2500, so the offset
// lies from amplitude + 500 to 2500 - amplitude. Amplitude 500 allows 1000 but not 999, amplitude
// 1000 allows only 1500, and amplitude 0 allows 500 to 2500. The amplitude column is checked for
// all modules in use before the offset column, which is why amplitude 3 is reported ahead of
// offset 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartValidation,
    ::testing::Values(start_case("initial texts", 4, {}),
                      start_case("amplitude below 0", 4, {{0, "-1"}}, kAmp + "0"),
                      start_case("amplitude above 1000", 4, {{1, "1001"}}, kAmp + "1"),
                      start_case("amplitude 0", 4, {{2, "0"}}),
                      start_case("amplitude of module 8", 9, {{8, "2000"}}, kAmp + "8"),
                      start_case("offset exactly amplitude above 500", 4, {{18, "1000"}}),
                      start_case("offset one below", 4, {{18, "999"}}, kOffset + "0"),
                      start_case("full amplitude at 1500", 4, {{3, "1000"}, {21, "1500"}}),
                      start_case("full amplitude at 1501", 4, {{3, "1000"}, {21, "1501"}}, kOffset + "3"),
                      start_case("full amplitude at 1499", 4, {{3, "1000"}, {21, "1499"}}, kOffset + "3"),
                      start_case("offset above 2500", 4, {{1, "0"}, {19, "2501"}}, kOffset + "1"),
                      start_case("offset below 500", 4, {{1, "0"}, {19, "499"}}, kOffset + "1"),
                      start_case("offsets 500 and 2500", 4, {{1, "0"}, {19, "500"}, {2, "0"}, {20, "2500"}}),
                      start_case("phases far outside one turn", 4, {{9, "720"}, {10, "-1000"}}),
                      start_case("bad amplitude of last module before bad offset of first", 4,
                                 {{18, "400"}, {3, "5000"}}, kAmp + "3"),
                      start_case("timer below 0", 4, {}, " Ungültiger Wert im Feld Timer", "-1"),
                      start_case("timer 0", 4, {}, "", "0"),
                      start_case("period 0", 4, {}, " Ungültiger Wert im Feld Periode", "100", "0"),
                      start_case("period below 0", 4, {}, " Ungültiger Wert im Feld Periode", "100", "-3"),
                      start_case("amplitude not an integer", 4, {{0, "12a"}}, kNoInt + "amp0"),
                      start_case("phase not an integer", 4, {{11, "x"}}, kNoInt + "phase2"),
                      start_case("offset empty", 4, {{21, ""}}, kNoInt + "offset3"),
                      start_case("timer not an integer", 4, {}, "Kein Integer-Wert im Feld Timer", "abc"),
                      start_case("period not an integer", 4, {}, "Kein Integer-Wert im Feld Periode", "100",
                                 "2.5"),
                      start_case("rows past the module count are not read", 2, {{2, "x"}, {20, "9999"}})),
    [](const ::testing::TestParamInfo<StartCase>& info) {
        // Test names may hold only letters, digits and underscores, so "timer below 0" becomes
        // "timer_below_0". Two cases must not end up with the same name after this.
        std::string name = info.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// The prepare frames go to the device but leave no trace in the log, and the old line is gone as
// well. 05dc is 1500 in hexadecimal.
TEST_F(SineGaitTest, AcceptedStartClearsTheLogAndLogsOnlyTickZero) {
    window.lines = {"old line"};
    start();
    EXPECT_EQ(device->written, prepare_frames(4) + sw_frames({1500, 1500, 1500, 1500}));
    EXPECT_EQ(window.lines, QStringList({"SW0005dc", "SW0105dc", "SW0205dc", "SW0305dc"}));
    EXPECT_EQ(gait.sine_tick(), 0);
    EXPECT_TRUE(timer1.ticking());
    EXPECT_EQ(timer1.interval(), 100);
}

TEST_F(SineGaitTest, WithFeedbackEachFrameOfTickZeroIsFollowedByItsReply) {
    gait.set_module_count(2);
    // Two modules need four prepare frames, SO, SE00, SE01 and SC, which use up the four "p"
    // replies. "a" and "b" are then left for the two frames of tick 0.
    answer_every_frame("p\rp\rp\rp\ra\rb\r");
    start();
    EXPECT_EQ(window.lines, QStringList({"SW0005dc", "a", "SW0105dc", "b"}));
    EXPECT_TRUE(device->pending.isEmpty());
}

TEST_F(SineGaitTest, EachTimerEventSendsTheNextTick) {
    gait.set_module_count(2);
    start_and_forget();
    gait.tick();
    EXPECT_EQ(gait.sine_tick(), 1);
    gait.tick();
    EXPECT_EQ(gait.sine_tick(), 2);
    EXPECT_EQ(device->written, sw_frames({1654, 1654}) + sw_frames({1793, 1793}));
}

TEST_F(SineGaitTest, StartWhileRunningBeginsAgainAtTickZero) {
    start();
    gait.tick();
    gait.tick();
    window.lines = {"old line"};
    device->written.clear();
    texts[0] = "100";
    start();
    EXPECT_EQ(gait.sine_tick(), 0);
    EXPECT_EQ(device->written, prepare_frames(4) + sw_frames({1500, 1500, 1500, 1500}));
    EXPECT_EQ(window.lines.size(), 4);
    // The frames cannot show the new amplitude, because at tick 0 with phase 0 the sine is 0 and
    // the width is 1500 whatever the amplitude. The stored value is checked instead.
    EXPECT_EQ(gait.amplitude(0), 100);
}

// Values are stored column by column as they pass. Offset 3000 of module 2 ends the start, so the
// amplitudes, phases and first two offsets are new, while modules 2 and 3 keep offset 1500,
// although 1700 would have been valid.
TEST_F(SineGaitTest, ValuesFoundValidStayStoredWhenALaterFieldIsRejected) {
    start();  // running with the initial values
    const std::array<QString, 4> amps = {"100", "200", "300", "400"};
    const std::array<QString, 4> phases = {"10", "20", "30", "40"};
    const std::array<QString, 4> offsets = {"1500", "1600", "3000", "1700"};
    for (size_t i = 0; i < 4; ++i) {
        texts[i] = amps[i];
        texts[9 + i] = phases[i];
        texts[18 + i] = offsets[i];
    }
    recorder.messages.clear();
    start();
    EXPECT_EQ(recorder.messages, QStringList{QStringLiteral(" Ungültiger Wert im Feld Offset2")});
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gait.amplitude(i), 100 * (i + 1));
        EXPECT_EQ(gait.phase(i), 10 * (i + 1));
    }
    EXPECT_EQ(gait.offset(0), 1500);
    EXPECT_EQ(gait.offset(1), 1600);
    EXPECT_EQ(gait.offset(2), 1500);  // still the value of the earlier Start
    EXPECT_EQ(gait.offset(3), 1500);

    // The running gait goes on, with the new values from its next tick.
    EXPECT_TRUE(gait.running());
    EXPECT_TRUE(timer1.ticking());
    device->written.clear();
    gait.tick();
    // The widths are those of tick 1: the rejected start did not set the counter back to 0.
    EXPECT_EQ(device->written,
              sw_frames({sine_width(100, 10, 1500, 20, 1), sine_width(200, 20, 1600, 20, 1),
                         sine_width(300, 30, 1500, 20, 1), sine_width(400, 40, 1500, 20, 1)}));
}

TEST_F(SineGaitTest, RejectionAtTimerOrPeriodKeepsWhatWasStoredBefore) {
    struct Case {
        const char* name;
        bool bad_amplitude;
        QString timer, period;
        int interval;
    };
    // The order matters: texts[1] stays at "700" after the first case, so the one case that
    // expects amplitude 1 to remain 500 has to come first.
    const Case cases[] = {
        {"amplitude not an integer stores nothing", true, "250", "20", 100},
        {"timer not an integer keeps the interval", false, "x", "7", 100},
        {"bad period keeps the new interval", false, "250", "0", 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gait.stop();
        texts[0] = "500";
        timer_text = "100";
        period_text = "20";
        start_and_forget();
        // Stopped first, so that running() being false afterwards proves that the rejected start
        // did not set the gait going.
        gait.stop();
        if (c.bad_amplitude) texts[0] = "12a";
        texts[1] = "700";
        timer_text = c.timer;
        period_text = c.period;
        start();
        EXPECT_EQ(recorder.messages.size(), 1);
        EXPECT_FALSE(gait.running());
        EXPECT_EQ(gait.interval(), c.interval);
        EXPECT_EQ(gait.period(), 20);
        EXPECT_EQ(gait.amplitude(0), 500);
        EXPECT_EQ(gait.amplitude(1), c.bad_amplitude ? 500 : 700);
    }
}

TEST_F(SineGaitTest, RejectedStartLeavesTheRunningGaitRunning) {
    start();
    timer_text = "-1";
    start();
    EXPECT_EQ(recorder.messages, QStringList{QStringLiteral(" Ungültiger Wert im Feld Timer")});
    EXPECT_TRUE(gait.running());
    EXPECT_TRUE(timer1.ticking());
    EXPECT_EQ(gait.interval(), 100);
}

TEST_F(SineGaitTest, StopHaltsTheTimerAndSendsNothing) {
    start_and_forget();
    gait.stop();
    EXPECT_FALSE(gait.running());
    EXPECT_FALSE(timer1.ticking());
    EXPECT_TRUE(device->written.isEmpty());
}

TEST_F(SineGaitTest, IntervalZeroSendsOnlyTickZeroUntilStartedAgain) {
    timer_text = "0";
    start();
    EXPECT_TRUE(gait.running());
    EXPECT_FALSE(timer1.ticking());  // a QTimer at 0 would fire without pause
    EXPECT_EQ(device->written, prepare_frames(4) + sw_frames({1500, 1500, 1500, 1500}));
    timer_text = "50";
    start();
    EXPECT_TRUE(timer1.ticking());
    EXPECT_EQ(timer1.interval(), 50);
}

TEST_F(SineGaitTest, RunningTimerDrivesTheGait) {
    gait.set_module_count(2);
    timer_text = "5";
    start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return gait.sine_tick() >= 2; }, 5'000));
    gait.stop();
    // Each tick writes two frames of 9 bytes, so three ticks take 3 * 18. Later ticks may have
    // gone out before stop(), hence only the beginning is compared.
    EXPECT_EQ(
        device->written.left(prepare_frames(2).size() + 3 * 18),
        prepare_frames(2) + sw_frames({1500, 1500}) + sw_frames({1654, 1654}) + sw_frames({1793, 1793}));
}

TEST_F(SineGaitTest, ModuleCountChangedWhileRunningDrivesTheNewNumber) {
    gait.set_module_count(2);
    start_and_forget();
    // Start read only two rows, so modules 2 and 3 have no stored values although their texts are
    // filled in.
    gait.set_module_count(4);
    gait.tick();
    // Modules 2 and 3 hold zero parameters: width 0, raised to 500 by the link.
    EXPECT_EQ(device->written, sw_frames({1654, 1654}) + "SW0201f4\rSW0301f4\r");
}

TEST_F(SineGaitTest, TickDueWhileATickIsStillUnderWayIsSkippedAndCounted) {
    gait.set_module_count(2);
    start_and_forget();
    timer1.set_interval(60'000);  // only the ticks below fall due
    answer_every_frame("");       // the replies come late
    gait.tick();
    int due_meanwhile = 0;
    QTimer::singleShot(50, [&] {
        ++due_meanwhile;
        gait.tick();
    });
    // The replies arrive after the tick due at 50 ms, so tick 1 is still waiting when that one
    // falls due.
    QTimer::singleShot(100, [&] { device->arrive("a\rb\r"); });
    ASSERT_TRUE(settle(link));
    EXPECT_EQ(due_meanwhile, 1);
    EXPECT_EQ(gait.sine_tick(), 1) << "the tick due meanwhile did not count";
    EXPECT_EQ(gait.skipped_ticks(), 1u);
    EXPECT_EQ(device->written, sw_frames({1654, 1654}));
    device->written.clear();
    // The replies are ready beforehand, so this tick can finish inside the call and needs no event
    // loop.
    device->pending = "a\rb\r";
    gait.tick();
    EXPECT_EQ(gait.sine_tick(), 2);
    EXPECT_EQ(device->written, sw_frames({1793, 1793}));
}

TEST_F(SineGaitTest, TimerTicksDueWhileStartSendsTickZeroAreSkipped) {
    // A slow controller: one reply every 20 ms, while the timer asks for a
    // tick every 5 ms. Tick 0's frames must go out whole and in order.
    gait.set_module_count(2);
    // Start needs six replies, four for the prepare frames and two for tick 0. At 20 ms each that
    // takes about 120 ms, during which the 5 ms timer falls due many times.
    answer_every_frame("");
    QTimer controller;
    QObject::connect(&controller, &QTimer::timeout, [this] { device->arrive("ok\r"); });
    controller.start(20);
    timer_text = "5";
    start();
    const QByteArray tick_zero = prepare_frames(2) + sw_frames({1500, 1500});
    ASSERT_TRUE(run_until([&] { return device->written.size() >= tick_zero.size() && link.idle(); }));
    controller.stop();
    EXPECT_TRUE(device->written.startsWith(tick_zero)) << device->written.toStdString();
    EXPECT_GT(gait.skipped_ticks(), 0u);
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(SineGaitTest, FailingTickStopsTheGaitBeforeTheOneBox) {
    struct Case {
        const char* name;
        bool replies;  // a silent controller with feedback on, or a failing write
    };
    for (const Case c : {Case{"silent controller", true}, Case{"failing write", false}}) {
        SCOPED_TRACE(c.name);
        // Undoes the case before: feedback must be off and writes must work again, or the start
        // below would itself wait or fail.
        gait.stop();
        switch_feedback(false);
        device->fail_writes = false;
        start_and_forget();
        if (c.replies) {
            answer_every_frame("");
        } else {
            device->fail_writes = true;
        }
        QList<bool> running_at_box;
        // Runs while the message is being shown. The gait must already be stopped by then, and the
        // extra tick must neither send a frame nor cause a second message.
        recorder.on_message = [&](const QString&) {
            running_at_box << gait.running();
            gait.tick();  // a tick that falls due while the box is open
        };
        gait.tick();
        ASSERT_TRUE(settle(link));
        // The callback refers to running_at_box, which ends with this pass of the loop, so it must
        // be removed before then.
        recorder.on_message = nullptr;
        EXPECT_EQ(recorder.messages.size(), 1);
        EXPECT_EQ(running_at_box, QList<bool>{false});
        // One SW frame is 9 bytes: SW, two digits for the channel, four for the width and a
        // carriage return.
        EXPECT_LE(device->written.size(), 9) << "at most the frame that failed";
    }
}

TEST_F(SineGaitTest, CounterWrapsAtItsLimit) {
    gait.set_module_count(2);
    start_and_forget();
    gait.set_sine_tick(std::numeric_limits<std::int32_t>::max());
    gait.tick();
    EXPECT_EQ(gait.sine_tick(), std::numeric_limits<std::int32_t>::min());
    ASSERT_EQ(device->written.size(), 18);
    for (int module = 0; module < 2; ++module) {
        // Frames are 9 bytes long and the width starts at byte 4, so module 1's digits begin at
        // byte 13. The limits 1000 and 2000 are offset 1500 less and plus amplitude 500, which
        // must hold for a negative tick as well.
        const int width = device->written.mid(9 * module + 4, 4).toInt(nullptr, 16);
        EXPECT_GE(width, 1000);
        EXPECT_LE(width, 2000);
    }
}

}  // namespace
}  // namespace snake::testing
