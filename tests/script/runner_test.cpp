// Running the instruction table: steps, ticks of Timer2, Auto and Reset.
#include "console/dispatch.h"
#include "script/script_runner.h"
#include "script_test_util.h"
#include "support/fake_link.h"

#include <QTimer>
#include <limits>
#include <memory>

namespace snake::testing {
namespace {

const QString kDone = QStringLiteral(" Skript abgearbeitet");

class ScriptRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        script_program = ScriptProgram{};
        timer2.setTimerType(Qt::PreciseTimer);
        timer2.setInterval(300);
    }
    void TearDown() override { script_program = ScriptProgram{}; }

    void load(const QByteArray& text) { load_bytes(files, text); }
    void forget_output() {
        device->written.clear();
        log.lines.clear();
        messages.messages.clear();
    }

    FakeLink fake;
    FakeSerialDevice* device = fake.device;
    RecordingLogWindow& log = fake.window;
    MessageRecorder& messages = fake.recorder;
    QTimer timer2;
    ScriptRunner runner{timer2};
    ScriptFiles files;
};

TEST_F(ScriptRunnerTest, ExampleLoopRunsEightStepsAndTheNinthTickEndsTheRun) {
    LoadScript(QStringLiteral(SCRIPT_FIXTURES "/swing3.sna"));
    ASSERT_EQ(script_program.instruction_count, 6);
    script_program.pc = 6;  // left over from an earlier run
    log.lines << QStringLiteral("old line");
    runner.Button7Click();
    runner.AUTO_butClick();
    EXPECT_TRUE(log.lines.isEmpty());
    EXPECT_TRUE(timer2.isActive());
    EXPECT_EQ(timer2.interval(), 300);

    const int pc_after[] = {2, 3, 2, 3, 2, 3, 5, 6};
    const int count_after[] = {3, 3, 2, 2, 1, 1, 0, 0};
    for (int step = 0; step < 8; ++step) {
        runner.Timer2Timer();
        EXPECT_EQ(script_program.pc, pc_after[step]) << "step " << step + 1;
        EXPECT_EQ(script_program.loop_count, count_after[step]) << "step " << step + 1;
        EXPECT_EQ(script_program.loop_start, 1);
    }
    EXPECT_EQ(device->written, QByteArray("SO\r"
                                          "SW0003e8\rSW0007d0\r"
                                          "SW0003e8\rSW0007d0\r"
                                          "SW0003e8\rSW0007d0\r"
                                          "SC\r"));
    EXPECT_EQ(log.lines, (QStringList{"SO", "Loop",
                                      "SW0003e8", "SW0007d0", "EndLoop",
                                      "SW0003e8", "SW0007d0", "EndLoop",
                                      "SW0003e8", "SW0007d0", "EndLoop",
                                      "SC"}));
    EXPECT_TRUE(timer2.isActive());
    EXPECT_TRUE(messages.messages.isEmpty());

    runner.Timer2Timer();
    EXPECT_FALSE(timer2.isActive());
    EXPECT_EQ(messages.messages, QStringList{kDone});
    EXPECT_EQ(script_program.pc, 6);
}

TEST_F(ScriptRunnerTest, TimerRowSetsTheIntervalNoLowerThan20AndSendsNothing) {
    const struct {
        const char* line;
        int interval;
    } cases[] = {{"TIMER 5", 20}, {"TIMER 20", 20}, {"TIMER 500", 500}, {"TIMER -40", 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        forget_output();
        timer2.setInterval(300);
        load(QByteArray(c.line) + "\nSO\n");
        runner.Button7Click();
        runner.STEP_butClick();
        EXPECT_EQ(timer2.interval(), c.interval);
        EXPECT_TRUE(device->written.isEmpty());
        EXPECT_EQ(log.lines, QStringList{"Timer"});
        EXPECT_EQ(script_program.pc, 1);
        runner.STEP_butClick();
        EXPECT_EQ(device->written, QByteArray("SO\r"));
    }
}

TEST_F(ScriptRunnerTest, TwoRowLoopAlternatesOneCommandPerTick) {
    load("$1\nSW 0 1000\nSW 0 2000\nGO 1\n");
    runner.Button7Click();
    runner.AUTO_butClick();
    for (int tick = 0; tick < 6; ++tick) {
        runner.Timer2Timer();
        EXPECT_EQ(script_program.pc, tick % 2 == 0 ? 1 : 0);
    }
    EXPECT_EQ(device->written, QByteArray("SW0003e8\rSW0007d0\r").repeated(3));
    EXPECT_EQ(log.lines.count(QStringLiteral("Goto")), 3);
    EXPECT_EQ(log.lines.at(2), QStringLiteral("Goto"));
    EXPECT_TRUE(timer2.isActive());
    EXPECT_TRUE(messages.messages.isEmpty());
}

TEST_F(ScriptRunnerTest, AutoAfterAFinishedRunEndsAtItsFirstTickWithoutRewinding) {
    load("SO\nSC\n");
    runner.Button7Click();
    runner.STEP_butClick();
    runner.STEP_butClick();
    runner.STEP_butClick();  // past the end: nothing happens
    ASSERT_EQ(script_program.pc, 2);
    EXPECT_EQ(device->written, QByteArray("SO\rSC\r"));
    timer2.setInterval(20);

    runner.AUTO_butClick();
    EXPECT_TRUE(log.lines.isEmpty());
    EXPECT_EQ(timer2.interval(), 300);
    EXPECT_TRUE(timer2.isActive());
    runner.Timer2Timer();
    EXPECT_FALSE(timer2.isActive());
    EXPECT_EQ(messages.messages, QStringList{kDone});
    EXPECT_EQ(script_program.pc, 2);
    EXPECT_EQ(device->written, QByteArray("SO\rSC\r"));
}

TEST_F(ScriptRunnerTest, ResetDuringARunStopsItRewindsAndKeepsTheLoopRegisters) {
    LoadScript(QStringLiteral(SCRIPT_FIXTURES "/swing3.sna"));
    runner.AUTO_butClick();
    for (int tick = 0; tick < 3; ++tick) runner.Timer2Timer();
    ASSERT_EQ(script_program.pc, 2);

    runner.Button7Click();
    EXPECT_FALSE(timer2.isActive());
    EXPECT_EQ(script_program.pc, 0);
    EXPECT_EQ(script_program.loop_count, 2);
    EXPECT_EQ(script_program.loop_start, 1);
    EXPECT_TRUE(messages.messages.isEmpty());

    device->written.clear();
    runner.AUTO_butClick();
    runner.Timer2Timer();
    EXPECT_EQ(device->written, QByteArray("SO\r"));
    EXPECT_EQ(script_program.loop_count, 3);
}

TEST_F(ScriptRunnerTest, ResetWithNothingLoadedSaysSoAndStopsTheTimer) {
    script_program.pc = 7;
    runner.AUTO_butClick();
    runner.Button7Click();
    EXPECT_EQ(messages.messages, QStringList{QStringLiteral("Keine Werte")});
    EXPECT_FALSE(timer2.isActive());
    EXPECT_EQ(script_program.pc, 7);

    // Step does nothing either; Auto ends at its first tick.
    runner.STEP_butClick();
    runner.AUTO_butClick();
    runner.Timer2Timer();
    EXPECT_FALSE(timer2.isActive());
    EXPECT_EQ(messages.messages.last(), kDone);
    EXPECT_TRUE(device->written.isEmpty());
}

TEST_F(ScriptRunnerTest, LoopOfOnePassRunsItsBodyOnce) {
    load("DO 1\nSW 0 1000\nOD\nSC\n");
    runner.Button7Click();
    for (int i = 0; i < 4; ++i) runner.STEP_butClick();
    EXPECT_EQ(device->written, QByteArray("SW0003e8\rSC\r"));
    EXPECT_EQ(script_program.pc, 4);
    EXPECT_EQ(script_program.loop_count, 0);
}

TEST_F(ScriptRunnerTest, EndOfLoopWithoutAnyLoopContinuesAtRowOne) {
    load("SE 1\nSC\nOD\nSO\n");
    runner.Button7Click();
    runner.STEP_butClick();
    runner.STEP_butClick();
    EXPECT_EQ(script_program.loop_count, -1);
    EXPECT_EQ(script_program.pc, 1);
    runner.STEP_butClick();
    EXPECT_EQ(device->written, QByteArray("SE01\rSC\rSC\r"));
}

TEST_F(ScriptRunnerTest, LoopCounterStopsAtTheBottomOfItsRange) {
    load("SO\nSW 0 1000\nOD\n");
    script_program.loop_count = std::numeric_limits<std::int32_t>::min();
    script_program.loop_start = 0;
    script_program.pc = 1;
    runner.STEP_butClick();
    EXPECT_EQ(script_program.loop_count, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(script_program.pc, 1);
}

TEST_F(ScriptRunnerTest, GotoPastTheTableEndsTheStepAndTheNextTickEndsTheRun) {
    load("SO\nSO\nSO\nSO\nSO\n$1\nSO\n");
    load("SO\nGO 1\n");  // label 1 still holds row 5
    ASSERT_EQ(script_program.operand1[1], 5);
    runner.Button7Click();
    runner.AUTO_butClick();
    runner.Timer2Timer();
    EXPECT_EQ(script_program.pc, 5);
    EXPECT_TRUE(timer2.isActive());
    EXPECT_TRUE(messages.messages.isEmpty());
    runner.STEP_butClick();
    EXPECT_EQ(device->written, QByteArray("SO\r"));

    runner.Timer2Timer();
    EXPECT_FALSE(timer2.isActive());
    EXPECT_EQ(messages.messages, QStringList{kDone});
}

TEST_F(ScriptRunnerTest, ControlWordsAreLoggedOnlyWhileDebugIsTicked) {
    // TIMER, then a one-pass loop around SO that a GO re-enters.
    const QByteArray script = "TIMER 50\n$1\nDO 1\nSO\nOD\nGO 1\n";
    for (const bool debug : {true, false}) {
        SCOPED_TRACE(debug ? "Debug ticked" : "Debug not ticked");
        forget_output();
        log.debug = debug;
        load(script);
        runner.Button7Click();
        runner.STEP_butClick();
        runner.STEP_butClick();
        EXPECT_EQ(device->written, QByteArray("SO\r"));
        const QStringList expected =
            debug ? QStringList{"Timer", "Loop", "SO", "EndLoop", "Goto", "Loop"} : QStringList{};
        EXPECT_EQ(log.lines, expected);
        EXPECT_EQ(script_program.pc, 2);
    }
}

TEST_F(ScriptRunnerTest, StepGoingRoundControlRowsForeverIsStoppedAndReported) {
    const struct {
        const char* script;
        const char* sent;
        int row;
    } cases[] = {
        {"$1\nGO 1\nSO\n", "", 0},     // a label directly followed by a GO to it
        {"SO\nDO 0\nOD\nSC\n", "SO\r", 2},  // an empty loop that never counts down to 0
        {"SO\nDO -5\nOD\nSC\n", "SO\r", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        forget_output();
        load(c.script);
        runner.Button7Click();
        runner.AUTO_butClick();
        runner.Timer2Timer();
        EXPECT_FALSE(timer2.isActive());
        EXPECT_EQ(messages.messages,
                  QStringList{QStringLiteral(" Skript hängt in Zeile %1").arg(c.row)});
        EXPECT_EQ(device->written, QByteArray(c.sent));
        EXPECT_EQ(script_program.pc, c.row);

        runner.Button7Click();
        EXPECT_EQ(script_program.pc, 0);
        EXPECT_EQ(messages.messages.size(), 1);
    }
}

TEST_F(ScriptRunnerTest, TickOrStepClickDuringAStepsMessageBoxIsSkipped) {
    load("SE 12\nSO\n");
    runner.Button7Click();
    runner.AUTO_butClick();
    int nested = 0;
    messages.on_message = [&](const QString&) {
        ++nested;
        runner.Timer2Timer();
        runner.STEP_butClick();
    };
    runner.Timer2Timer();
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(messages.messages, QStringList{QStringLiteral(" write_SE -- ungültige Nummer")});
    EXPECT_EQ(device->written, QByteArray("SE09\r"));
    EXPECT_EQ(script_program.pc, 1);

    messages.on_message = nullptr;
    runner.Timer2Timer();
    EXPECT_EQ(device->written, QByteArray("SE09\rSO\r"));
    EXPECT_EQ(script_program.pc, 2);
}

}  // namespace
}  // namespace snake::testing
