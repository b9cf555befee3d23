// Running the instruction table: steps, ticks of the script timer, Auto and Reset.
#include "script/script_runner.h"
#include "script_test_util.h"
#include "support/fake_console.h"

#include <limits>
#include <memory>

namespace snake::testing {
namespace {

// The leading blank is part of the message: the tests compare the whole text, so it has to match
// to the character.
const QString kDone = QStringLiteral(" Skript abgearbeitet");

// Fixture around one fake console: device->written holds the bytes sent, window.lines the log and
// recorder.messages the texts shown. The tests call tick() and step() themselves, so a run needs
// no waiting for the timer.
class ScriptRunnerTest : public FakeConsoleTest {
protected:
    void load(const QByteArray& text) { load_bytes(program, files, text); }
    // Clears only what was recorded. The rows, pc, the loop registers and the timer keep their
    // state, so a test that goes through a table of cases must also load and rewind for each one.
    void forget_output() {
        device->written.clear();
        window.lines.clear();
        recorder.messages.clear();
    }

    // References into the console, so a test reads and changes the very program and timer the
    // runner works on.
    ScriptProgram& program = console.script();
    TickTimer& timer2 = console.script_timer();
    ScriptRunner runner{console};
    ScriptFiles files;
};

TEST_F(ScriptRunnerTest, ExampleLoopRunsEightStepsAndTheNinthTickEndsTheRun) {
    load_script(program, QStringLiteral(SCRIPT_FIXTURES "/swing3.sna"));
    ASSERT_EQ(program.instruction_count, 6);
    program.pc = 6;  // left over from an earlier run
    // Put there so that the check for an empty log proves that start_auto() clears it.
    window.lines << QStringLiteral("old line");
    runner.rewind();
    runner.start_auto();
    EXPECT_TRUE(window.lines.isEmpty());
    EXPECT_TRUE(timer2.is_on());
    EXPECT_EQ(timer2.interval(), 300);

    // One tick sends one command and then runs the control rows behind it. Tick 1 sends SO from
    // row 0 and takes the loop row 1, giving pc 2 and count 3. Tick 3 sends row 3, and the loop
    // end in row 4 lowers the count to 2 and goes back to loop_start + 1 = 2. Tick 7 brings the
    // count to 0, so pc moves on to 5.
    const int pc_after[] = {2, 3, 2, 3, 2, 3, 5, 6};
    const int count_after[] = {3, 3, 2, 2, 1, 1, 0, 0};
    for (int step = 0; step < 8; ++step) {
        runner.tick();
        EXPECT_EQ(program.pc, pc_after[step]) << "step " << step + 1;
        EXPECT_EQ(program.loop_count, count_after[step]) << "step " << step + 1;
        EXPECT_EQ(program.loop_start, 1);
    }
    // Widths go out as four hex digits: 1000 is 03e8 and 2000 is 07d0. The three pairs are the
    // three passes of the loop.
    EXPECT_EQ(device->written, QByteArray("SO\r"
                                          "SW0003e8\rSW0007d0\r"
                                          "SW0003e8\rSW0007d0\r"
                                          "SW0003e8\rSW0007d0\r"
                                          "SC\r"));
    EXPECT_EQ(window.lines, (QStringList{"SO", "Loop", "SW0003e8", "SW0007d0", "EndLoop", "SW0003e8",
                                         "SW0007d0", "EndLoop", "SW0003e8", "SW0007d0", "EndLoop", "SC"}));
    EXPECT_TRUE(timer2.is_on());
    EXPECT_TRUE(recorder.messages.isEmpty());

    // The last row ran in tick 8, but the end is only noticed when a tick finds pc equal to
    // instruction_count, here 6. That gives the last command a full interval before the message.
    runner.tick();
    EXPECT_FALSE(timer2.is_on());
    EXPECT_EQ(recorder.messages, QStringList{kDone});
    EXPECT_EQ(program.pc, 6);
}

TEST_F(ScriptRunnerTest, TimerRowSetsTheIntervalNoLowerThan20AndSendsNothing) {
    const struct {
        const char* line;
        int interval;
    } cases[] = {{"TIMER 5", 20}, {"TIMER 20", 20}, {"TIMER 500", 500}, {"TIMER -40", 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        forget_output();
        // Set anew for each case; otherwise the 20 left by the first case would let the second
        // pass without its row doing anything.
        timer2.set_interval(300);
        load(QByteArray(c.line) + "\nSO\n");
        runner.rewind();
        runner.step();
        EXPECT_EQ(timer2.interval(), c.interval);
        EXPECT_TRUE(device->written.isEmpty());
        EXPECT_EQ(window.lines, QStringList{"Timer"});
        // A TIMER row in first place takes up a step of its own: pc stops at 1 and SO waits for
        // the next step.
        EXPECT_EQ(program.pc, 1);
        runner.step();
        EXPECT_EQ(device->written, QByteArray("SO\r"));
    }
}

TEST_F(ScriptRunnerTest, TwoRowLoopAlternatesOneCommandPerTick) {
    // The label takes up no row, so the table is SW, SW, GO in rows 0 to 2 and label 1 means row
    // 0. The GO runs in the same tick as the second SW, which is why pc reads 0 and not 2 after
    // every second tick.
    load("$1\nSW 0 1000\nSW 0 2000\nGO 1\n");
    runner.rewind();
    runner.start_auto();
    for (int tick = 0; tick < 6; ++tick) {
        runner.tick();
        EXPECT_EQ(program.pc, tick % 2 == 0 ? 1 : 0);
    }
    EXPECT_EQ(device->written, QByteArray("SW0003e8\rSW0007d0\r").repeated(3));
    EXPECT_EQ(window.lines.count(QStringLiteral("Goto")), 3);
    EXPECT_EQ(window.lines.at(2), QStringLiteral("Goto"));
    EXPECT_TRUE(timer2.is_on());
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(ScriptRunnerTest, AutoAfterAFinishedRunEndsAtItsFirstTickWithoutRewinding) {
    load("SO\nSC\n");
    runner.rewind();
    runner.step();
    runner.step();
    runner.step();  // past the end: nothing happens
    ASSERT_EQ(program.pc, 2);
    EXPECT_EQ(device->written, QByteArray("SO\rSC\r"));
    // A value other than 300, to show that start_auto() puts the interval back even when there is
    // nothing left to run.
    timer2.set_interval(20);

    runner.start_auto();
    EXPECT_TRUE(window.lines.isEmpty());
    EXPECT_EQ(timer2.interval(), 300);
    EXPECT_TRUE(timer2.is_on());
    runner.tick();
    EXPECT_FALSE(timer2.is_on());
    EXPECT_EQ(recorder.messages, QStringList{kDone});
    EXPECT_EQ(program.pc, 2);
    EXPECT_EQ(device->written, QByteArray("SO\rSC\r"));
}

TEST_F(ScriptRunnerTest, TellsWhenARunHasFinishedAndOnlyThen) {
    QStringList heard;  // the finish and the messages, in order
    runner.on_finished = [&] { heard << QStringLiteral("finished"); };
    // Both callbacks write to one list, so the order between them can be checked and not just that
    // each was called.
    recorder.on_message = [&](const QString& text) { heard << text; };
    load("SO\nSC\n");
    runner.rewind();
    runner.step();  // a step to the last row is no finish
    runner.start_auto();
    // Sends SC and leaves pc at 2, the end of the table. Nothing is reported yet; the following
    // tick does that.
    runner.tick();
    EXPECT_TRUE(heard.isEmpty());
    runner.tick();
    EXPECT_EQ(heard, (QStringList{QStringLiteral("finished"), kDone})) << "first told, then shown";

    // Stopped on the way, hung in control rows, or reset: not finished.
    heard.clear();
    load("SO\nSW 0 1000\nSC\n");
    runner.rewind();
    runner.start_auto();
    runner.tick();
    runner.rewind();
    // The GO in row 0 jumps to row 0, so the tick can't reach a command. It ends with the message
    // about the hang, and on_finished stays silent.
    load("$1\nGO 1\n");
    runner.rewind();
    runner.start_auto();
    runner.tick();
    EXPECT_EQ(heard, QStringList{QStringLiteral(" Skript hängt in Zeile 0")});
}

TEST_F(ScriptRunnerTest, ResetDuringARunStopsItRewindsAndKeepsTheLoopRegisters) {
    load_script(program, QStringLiteral(SCRIPT_FIXTURES "/swing3.sna"));
    runner.start_auto();
    for (int tick = 0; tick < 3; ++tick) runner.tick();
    // Three ticks send SO and both widths of the first pass, which leaves the loop count at 2.
    ASSERT_EQ(program.pc, 2);

    runner.rewind();
    EXPECT_FALSE(timer2.is_on());
    EXPECT_EQ(program.pc, 0);
    EXPECT_EQ(program.loop_count, 2);
    EXPECT_EQ(program.loop_start, 1);
    EXPECT_TRUE(recorder.messages.isEmpty());

    device->written.clear();
    runner.start_auto();
    runner.tick();
    EXPECT_EQ(device->written, QByteArray("SO\r"));
    // The old count of 2 does no harm to the new run: the loop row, taken in the first tick, loads
    // 3 again.
    EXPECT_EQ(program.loop_count, 3);
}

TEST_F(ScriptRunnerTest, ResetWithNothingLoadedSaysSoAndStopsTheTimer) {
    // A value rewind() would change if it went on after its message. With no rows it stops the
    // timer but leaves pc alone, so 7 has to survive.
    program.pc = 7;
    runner.start_auto();
    runner.rewind();
    EXPECT_EQ(recorder.messages, QStringList{QStringLiteral("Keine Werte")});
    EXPECT_FALSE(timer2.is_on());
    EXPECT_EQ(program.pc, 7);

    // Step does nothing either; Auto ends at its first tick.
    runner.step();
    runner.start_auto();
    runner.tick();
    EXPECT_FALSE(timer2.is_on());
    EXPECT_EQ(recorder.messages.last(), kDone);
    EXPECT_TRUE(device->written.isEmpty());
}

TEST_F(ScriptRunnerTest, LoopOfOnePassRunsItsBodyOnce) {
    load("DO 1\nSW 0 1000\nOD\nSC\n");
    runner.rewind();
    // Four steps are enough for four rows, as a step past the end changes nothing. The loop end
    // lowers the count from 1 to 0 and falls through to SC instead of going back.
    for (int i = 0; i < 4; ++i) runner.step();
    EXPECT_EQ(device->written, QByteArray("SW0003e8\rSC\r"));
    EXPECT_EQ(program.pc, 4);
    EXPECT_EQ(program.loop_count, 0);
}

TEST_F(ScriptRunnerTest, EndOfLoopWithoutAnyLoopContinuesAtRowOne) {
    // No DO has run, so the registers still hold 0. OD lowers the count to -1, which is not 0, and
    // goes back to loop_start + 1 = 1. SC is therefore sent again, and the SO in row 3 is not
    // reached.
    load("SE 1\nSC\nOD\nSO\n");
    runner.rewind();
    runner.step();
    runner.step();
    EXPECT_EQ(program.loop_count, -1);
    EXPECT_EQ(program.pc, 1);
    runner.step();
    EXPECT_EQ(device->written, QByteArray("SE01\rSC\rSC\r"));
}

TEST_F(ScriptRunnerTest, LoopCounterStopsAtTheBottomOfItsRange) {
    load("SO\nSW 0 1000\nOD\n");
    // One more decrement would overflow a signed 32-bit value, which is undefined in C++. The
    // count must stay where it is while the jump back to row 0 + 1 still happens.
    program.loop_count = std::numeric_limits<std::int32_t>::min();
    program.loop_start = 0;
    program.pc = 1;
    runner.step();
    EXPECT_EQ(program.loop_count, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(program.pc, 1);
}

TEST_F(ScriptRunnerTest, GotoPastTheTableEndsTheStepAndTheNextTickEndsTheRun) {
    // Loaded only to set label 1 to row 5, behind five SO rows. The next script has two rows and
    // no label, so its GO points past its own end.
    load("SO\nSO\nSO\nSO\nSO\n$1\nSO\n");
    load("SO\nGO 1\n");  // label 1 still holds row 5
    ASSERT_EQ(program.operand1[1], 5);
    runner.rewind();
    runner.start_auto();
    runner.tick();
    EXPECT_EQ(program.pc, 5);
    EXPECT_TRUE(timer2.is_on());
    EXPECT_TRUE(recorder.messages.isEmpty());
    // A step by hand beyond the table sends nothing, and it leaves the end of the run to the next
    // tick.
    runner.step();
    EXPECT_EQ(device->written, QByteArray("SO\r"));

    runner.tick();
    EXPECT_FALSE(timer2.is_on());
    EXPECT_EQ(recorder.messages, QStringList{kDone});
}

TEST_F(ScriptRunnerTest, ControlWordsAreLoggedOnlyWhileDebugIsTicked) {
    // TIMER, then a one-pass loop around SO that a GO re-enters.
    const QByteArray script = "TIMER 50\n$1\nDO 1\nSO\nOD\nGO 1\n";
    for (const bool debug : {true, false}) {
        SCOPED_TRACE(debug ? "Debug ticked" : "Debug not ticked");
        forget_output();
        // Turns the log on or off for commands as well as control words: with it off even SO is
        // missing from the lines, though it is still sent.
        window.debug = debug;
        load(script);
        runner.rewind();
        runner.step();
        runner.step();
        EXPECT_EQ(device->written, QByteArray("SO\r"));
        // The first step logs Timer and Loop. The second sends SO, then passes the loop end, the
        // GO and the loop row again before it stops at SO in row 2.
        const QStringList expected =
            debug ? QStringList{"Timer", "Loop", "SO", "EndLoop", "Goto", "Loop"} : QStringList{};
        EXPECT_EQ(window.lines, expected);
        EXPECT_EQ(program.pc, 2);
    }
}

TEST_F(ScriptRunnerTest, StepGoingRoundControlRowsForeverIsStoppedAndReported) {
    const struct {
        const char* script;
        const char* sent;
        int row;
    } cases[] = {
        {"$1\nGO 1\nSO\n", "", 0},          // a label directly followed by a GO to it
        {"SO\nDO 0\nOD\nSC\n", "SO\r", 2},  // an empty loop that never counts down to 0
        {"SO\nDO -5\nOD\nSC\n", "SO\r", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        forget_output();
        // With DO 0 the loop end in row 2 lowers the count to -1 and jumps to loop_start + 1,
        // which is row 2 itself. The count moves away from 0, so the jump repeats until the runner
        // gives up, with SC unsent.
        load(c.script);
        runner.rewind();
        runner.start_auto();
        runner.tick();
        EXPECT_FALSE(timer2.is_on());
        EXPECT_EQ(recorder.messages, QStringList{QStringLiteral(" Skript hängt in Zeile %1").arg(c.row)});
        EXPECT_EQ(device->written, QByteArray(c.sent));
        EXPECT_EQ(program.pc, c.row);

        // After a hang pc stays on the reported row, counted from 0. Reset takes it back to the
        // start without another message.
        runner.rewind();
        EXPECT_EQ(program.pc, 0);
        EXPECT_EQ(recorder.messages.size(), 1);
    }
}

TEST_F(ScriptRunnerTest, TickOrStepClickDuringAStepsMessageBoxIsSkipped) {
    load("SE 12\nSO\n");
    runner.rewind();
    runner.start_auto();
    int nested = 0;
    // Stands in for events that arrive while a message box is open. Both calls must return at
    // once; otherwise a second row would run in the middle of the first.
    recorder.on_message = [&](const QString&) {
        ++nested;
        runner.tick();
        runner.step();
    };
    runner.tick();
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(recorder.messages, QStringList{QStringLiteral(" write_SE -- ungültige Nummer")});
    EXPECT_EQ(device->written, QByteArray()) << "an invalid channel commands no servo at all";
    EXPECT_EQ(window.lines, QStringList{}) << "and nothing sent is logged";
    // The rejected row counts as done, so the run goes on with row 1 instead of showing the same
    // message at each tick.
    EXPECT_EQ(program.pc, 1);
    EXPECT_TRUE(timer2.is_on()) << "a bad row is the script's fault, not the line's: the run goes on";

    recorder.on_message = nullptr;
    runner.tick();
    EXPECT_EQ(device->written, QByteArray("SO\r"));
    EXPECT_EQ(program.pc, 2);
}

}  // namespace
}  // namespace snake::testing
