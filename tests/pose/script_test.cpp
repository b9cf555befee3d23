// A pose sequence as an sna script: the script sends what playing sends and
// keeps the steps' durations, reads back as the same steps, and scripts
// that steps cannot show are refused with where and why.
#include "pose/pose_script.h"
#include "pose_test_util.h"
#include "support/fake_console.h"

#include <gtest/gtest.h>

#include <numeric>

namespace snake::testing {
namespace {

// Turns pose sequences into sna script text and back, and compares the script run by the runner
// with the sequence played by the player. The sample sequences serve two tests: one runs the
// exported script beside the player, the other imports it again. Scripts written by hand go the
// other way, imported first and then run and played. Runner and player share the fixture's console
// and device, and the helpers for both clear the log first, so each result has to be copied out
// before the next run. The last table lists scripts the importer turns down, each with its exact
// message.
const PoseStep kTen{200,
                    {{0, 500},
                     {1, 700},
                     {2, 900},
                     {3, 1100},
                     {4, 1300},
                     {5, 1500},
                     {6, 1700},
                     {7, 1900},
                     {8, 2100},
                     {9, 2500}}};

struct Named {
    const char* what;
    PoseSequence sequence;
};

// The durations sit at the edges. A frame takes at least 20 ms, so ten channels need 200, three
// need 60, two need 40 and one needs 20; 60'000 is the longest a step may last. make_sequence
// fails the test if a step is not accepted.
std::vector<Named> sequences() {
    return {
        {"one step, one channel", make_sequence({{500, {{0, 1000}}}})},
        {"two steps", make_sequence({{800, {{0, 1500}, {1, 1600}}}, {300, {{2, 700}}}})},
        {"shortest durations",
         make_sequence({kTen, {60, {{3, 600}, {5, 2400}, {8, 1234}}}, {20, {{4, 2500}}}})},
        {"a channel in every step", make_sequence({{1000, {{0, 1000}}},
                                                   {1000, {{0, 2000}}},
                                                   {40, {{0, 1500}, {9, 1500}}},
                                                   {60'000, {{0, 1000}}}})},
    };
}

// The frames of each step, and the runner's intervals after them, add up
// to the step's duration.
void expect_durations_kept(const PoseSequence& sequence, const std::vector<int>& intervals) {
    // Position of the step's first frame in intervals, which has one entry per frame sent. A step
    // of 800 ms with two channels takes two entries, 20 + 780.
    size_t at = 0;
    for (int k = 0; k < sequence.size(); ++k) {
        const size_t n = sequence.at(k).widths.size();
        // Keeps the sum below inside the vector. A failure leaves only this function, and the
        // calling test goes on. Entries beyond the last step are ignored, so a list that covers
        // two passes can be handed in to check the first.
        ASSERT_LE(at + n, intervals.size());
        const int lasts = std::accumulate(intervals.begin() + long(at), intervals.begin() + long(at + n), 0);
        EXPECT_EQ(lasts, sequence.at(k).duration_ms) << "step " << k + 1;
        at += n;
    }
}

// The fixture is itself the fake console, so tests hand *this to the helpers that play and run.
class PoseScriptTest : public FakeConsoleTest {};

TEST_F(PoseScriptTest, ExportedAsWritten) {
    const PoseSequence sequence = make_sequence({{800, {{0, 1500}, {1, 1600}}}, {300, {{2, 700}}}});
    EXPECT_EQ(export_sna(sequence, true),
              "; Pose sequence: 2 steps, repeated until stopped\n"
              "; The runner sends one frame per tick: a step's frames go out\n"
              "; 20 ms apart, its last TIMER row holds the rest of its time.\n"
              "$1\n"
              "; step 1: 800 ms\n"
              "SW 0 1500\n"
              "TIMER 20\n"
              "SW 1 1600\n"
              "TIMER 780\n"
              "; step 2: 300 ms\n"
              "SW 2 700\n"
              "TIMER 300\n"
              "GO 1\n");
    // Rows here are the SW, TIMER and GO lines: three SW and three TIMER make 6, and the loop's GO
    // makes 7. Comments and the $1 label are not counted.
    EXPECT_EQ(exported_rows(sequence, true), 7);
    EXPECT_EQ(exported_rows(sequence, false), 6);
    for (const QString& line : export_sna(make_sequence({kTen}), true).split(u'\n'))
        EXPECT_LE(line.size(), kScriptLineChars) << "the loader stops at a longer line";
}

TEST_F(PoseScriptTest, RunStepByStepTheScriptSendsWhatPlayingSendsAndKeepsTheDurations) {
    for (const Named& s : sequences()) {
        for (const bool loop : {false, true}) {
            SCOPED_TRACE(std::string(s.what) + (loop ? ", loop" : ", once"));
            // A loop is followed for two passes, so that the jump back is covered as well.
            const int passes = loop ? 2 : 1;
            const QByteArray played = played_frames(*this, s.sequence, loop, passes);
            // The frame limit is what stops a looping script, which would otherwise go on until
            // the helper's guard runs out.
            const RunnerOutput run = runner_frames(*this, export_sna(s.sequence, loop).toLatin1(),
                                                   passes * frame_count(s.sequence));
            EXPECT_EQ(run.frames, played);
            // The helper looks for the script's end before it looks at the limit. A single play
            // therefore counts as ended only if nothing, not even a TIMER row, is left after its
            // last frame.
            EXPECT_EQ(run.ended, !loop) << "a loop goes on, a single play ends";
            if (loop) {
                // The jump back takes no tick: the second pass keeps the
                // first's durations.
                std::vector<int> second(run.intervals.begin() + frame_count(s.sequence), run.intervals.end());
                expect_durations_kept(s.sequence, second);
            }
            // Checks the only pass of a single play, or the first pass of a loop.
            expect_durations_kept(s.sequence, run.intervals);
            EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.join(u'\n').toStdString();
        }
    }
}

TEST_F(PoseScriptTest, ExportedScriptsReadBackAsTheSameSteps) {
    for (const Named& s : sequences()) {
        for (const bool loop : {false, true}) {
            SCOPED_TRACE(std::string(s.what) + (loop ? ", loop" : ", once"));
            // The "; step" comments matter on the way back: they let several SW rows join into one
            // step, while rows without such a comment become a step each.
            const PoseImport back = import_sna(export_sna(s.sequence, loop));
            ASSERT_TRUE(back.ok()) << back.error.toStdString();
            EXPECT_EQ(back.sequence, s.sequence);
            EXPECT_EQ(back.loop, loop);
        }
    }
}

TEST_F(PoseScriptTest, AFullSequenceNeedsMoreRowsThanTheLoaderReads) {
    PoseSequence sequence;
    // Ten SW rows and two TIMER rows, one to set the 20 ms pace and one for the rest of the step:
    // 84 * 12 = 1008.
    for (int i = 0; i < 84; ++i) sequence.add(kTen);  // 12 rows each
    EXPECT_EQ(exported_rows(sequence, false), 1008);
    EXPECT_EQ(export_problem(sequence, false),
              "The script would need 1008 rows; the script loader reads at most 1000.");
    // 83 steps need 996 rows, and the loop's GO makes 997, which fits.
    sequence.remove(0);
    EXPECT_EQ(export_problem(sequence, true), QString());
    EXPECT_EQ(export_problem(PoseSequence(), false), "The sequence has no steps to export.");
}

// A step lasts as long as the intervals that follow its frames. Without a TIMER row that is Auto's
// 300 ms, so in the lower case example the first frame counts 300 and the second 50, giving 350.
// With the TIMER after OD, the first pass lasts 100 + 100 and the last 100 + 500.
TEST_F(PoseScriptTest, HandWrittenScriptsBecomeStepsThatSendWhatTheScriptSends) {
    const struct {
        const char* what;
        // A byte array with a length of its own, because one script contains a NUL that would cut
        // a plain C string short; its 25 bytes include the text after it.
        QByteArray script;
        // DO loops are written out in full, so two rows passed twice give four steps. A lower
        // channel after a higher one needs a new step, since a step keeps its widths sorted by
        // channel and could not send them in that order.
        std::vector<PoseStep> steps;
        // True when a closing GO leads back to the loop's start. Rows before the label may set the
        // pace, provided the later passes keep the same one.
        bool loop;
    } cases[] = {
        {"a row per step",
         "timer 100\nSW 0 1000\nSW 0 2000 ; back\n",
         {{100, {{0, 1000}}}, {100, {{0, 2000}}}},
         false},
        {"Auto's own pace without TIMER",
         "SW 0 1000\nSW 1 1000\n",
         {{300, {{0, 1000}}}, {300, {{1, 1000}}}},
         false},
        {"DO passes one after the other",
         "TIMER 200\nDO 2\nSW 0 1000\nSW 0 2000\nOD\n",
         {{200, {{0, 1000}}}, {200, {{0, 2000}}}, {200, {{0, 1000}}}, {200, {{0, 2000}}}},
         false},
        {"a TIMER after OD times the last pass only",
         "TIMER 100\nDO 2\n; step\nSW 0 1000\nSW 1 1000\nOD\nTIMER 500\n",
         {{200, {{0, 1000}, {1, 1000}}}, {600, {{0, 1000}, {1, 1000}}}},
         false},
        {"a loop back to the start",
         "$1\nTIMER 250\nSW 3 900\nSW 4 950\nGO 1\n",
         {{250, {{3, 900}}}, {250, {{4, 950}}}},
         true},
        {"a pace set before the loop that the loop keeps",
         "TIMER 100\n$1\nSW 0 1000\nSW 0 1200\nGO 1\n",
         {{100, {{0, 1000}}}, {100, {{0, 1200}}}},
         true},
        {"lower case, CR LF, a step comment",
         "; step\r\nsw 0 1000\r\nsw 1 1100\r\ntimer 50\r\n",
         {{350, {{0, 1000}, {1, 1100}}}},
         false},
        {"a channel lower than the one before starts a step",
         "; step\nTIMER 20\nSW 1 1000\nSW 0 1000\nTIMER 100\n",
         {{20, {{1, 1000}}}, {100, {{0, 1000}}}},
         false},
        {"Ctrl-Z ends the text", "TIMER 40\nSW 0 1000\n\x1agarbage\n", {{40, {{0, 1000}}}}, false},
        {"a NUL ends a line's text as the loader reads it",
         QByteArray("TIMER 40\nSW 0 1000\0 junk\n", 25),
         {{40, {{0, 1000}}}},
         false},
        {"spaces anywhere, signs, a label with more digits",
         "  $17 ; start\n timer   +40\nSW  0   1000 ;x\nGO 1\n",
         {{40, {{0, 1000}}}},
         true},
        {"labels no GO uses change nothing", "$4\nTIMER 40\nSW 0 1000\n$5\n", {{40, {{0, 1000}}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PoseImport imported = import_sna(c.script);
        ASSERT_TRUE(imported.ok()) << imported.error.toStdString();
        EXPECT_EQ(imported.sequence.steps(), c.steps);
        EXPECT_EQ(imported.loop, c.loop);
        const int passes = c.loop ? 2 : 1;
        // Only the frames are compared with playing here; the durations are checked through the
        // expected steps above.
        const RunnerOutput run = runner_frames(*this, c.script, passes * frame_count(imported.sequence));
        EXPECT_EQ(run.frames, played_frames(*this, imported.sequence, c.loop, passes));
    }
    // Messages pile up over all cases, so one check at the end covers them all.
    EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.join(u'\n').toStdString();
}

TEST_F(PoseScriptTest, ScriptsStepsCannotShowAreRefusedWithWhereAndWhy) {
    const struct {
        // Some scripts sit just past a limit: "; " and 78 letters make 80 characters against 79,
        // DO 600 around two rows makes 1200 steps against 1000, and the last script has 1001 rows.
        QByteArray script;
        // Lines count from 1. For a fault that spans several lines, the message names where it
        // starts or first shows: a DO without OD is reported at the DO, and a changing pace at the
        // SW row whose first pass takes 300 ms and later ones 100. Arguments are quoted in
        // capitals, while an unknown command is quoted as written.
        const char* message;
    } cases[] = {
        {"SO\nSW 0 1000\n",
         "line 1: SO sends a command that a step cannot hold; steps hold only widths (SW)"},
        {"SW 0 1000\nse 0\n",
         "line 2: SE sends a command that a step cannot hold; steps hold only widths (SW)"},
        {"SW 0 1000\nSC\n",
         "line 2: SC sends a command that a step cannot hold; steps hold only widths (SW)"},
        {"SW 0 1000\nFoo 1\n", "line 2: \"Foo 1\" is not a script command"},
        {"$1\nSW 0 1000\n$2\nSW 0 1200\nGO 2\n",
         "line 5: GO to a label that is not the loop's start cannot be shown as steps"},
        {"DO 2\n$1\nSW 0 1000\nOD\nGO 1\n",
         "line 5: GO to a label that is not the loop's start cannot be shown as steps"},
        {"SW 0 1000\nGO 3\n$3\n", "line 2: GO 3 jumps to label 3, which no line above sets"},
        {"GO 12\n", "line 1: GO 12: labels are 0 to 9"},
        {"$1\nTIMER 100\nGO 1\n", "line 3: GO repeats no SW row: there is no pose"},
        {"$1\nSW 0 1000\nGO 1\nSW 0 1200\n", "line 4: nothing after the GO in line 3 is ever reached"},
        {"$1\nDO 2\nSW 0 1000\nGO 1\nOD\n",
         "line 4: GO inside the DO … OD of line 2 cannot be shown as steps"},
        {"DO 2\nDO 3\nSW 0 1000\nOD\nOD\n",
         "line 2: DO inside the DO … OD of line 1: the runner keeps only one loop"},
        {"SW 0 1000\nOD\n", "line 2: OD without a DO before it"},
        {"DO 0\nSW 0 1000\nOD\n", "line 1: DO 0 never ends: the count runs away from zero"},
        {"DO 3\nTIMER 100\nOD\nSW 0 1000\n", "line 3: DO … OD around no SW row cannot be shown as steps"},
        {"DO 3\nSW 0 1000\n", "line 1: DO 3 has no OD to close it"},
        {"TIMER 20\nDO 600\nSW 0 1000\nSW 0 1100\nOD\n",
         "line 2: the script makes more than the 1000 steps a sequence holds"},
        {"SW 12 1000\n", "line 1: channel 12 does not exist (0 to 9)"},
        {"SW 0 3000\n", "line 1: width 3000 is outside 500 to 2500"},
        {"SW 0\n", "line 1: SW lacks its width"},
        {"SW 0 15x0\n", "line 1: \"15X0\" is not a number (width of SW)"},
        {"SW \t1 1500\n", "line 1: \"\t1\" is not a number (channel of SW)"},
        {"TIMER 99999999999\nSW 0 1000\n", "line 1: \"99999999999\" is not a number (interval of TIMER)"},
        {"SW 0 1000\n$\n", "line 2: \"$\" is not a label ($0 to $9)"},
        {"SW 0 1000\nDO\n", "line 2: DO lacks its count"},
        {"TIMER fast\nSW 0 1000\n", "line 1: \"FAST\" is not a number (interval of TIMER)"},
        {"SW 0 1000 extra\n", "line 1: \"EXTRA\" after SW is not understood; a comment starts with ;"},
        {"TIMER 90000\nSW 0 1000\n", "line 1: TIMER 90000 is longer than the 60000 ms a step may last"},
        {"$x\nSW 0 1000\n", "line 1: \"$X\" is not a label ($0 to $9)"},
        {"; " + QByteArray(78, 'x') + "\nSW 0 1000\n",
         "line 1: longer than 79 characters: the script loader stops reading there"},
        {"$1\nSW 0 1000\nSW 0 1200\nTIMER 100\nGO 1\n",
         "line 2: the loop's first pass keeps another pace here (300 ms) than the later ones (100 ms); set "
         "it "
         "with a TIMER row after the loop's start"},
        {"; only a comment\nTIMER 100\n", "The script has no SW row: there is no pose to show."},
        {QByteArray("SW 0 1000\n").repeated(1001),
         "line 1001: the script loader reads at most 1000 rows and stops before this one"},
    };
    for (const auto& c : cases) {
        // Cut short because one of the scripts is about 10,000 characters long.
        SCOPED_TRACE(c.script.left(60).toStdString());
        const PoseImport imported = import_sna(c.script);
        // The expected texts are UTF-8, as some contain "…". The whole message is compared, so any
        // change of wording has to be made here too.
        EXPECT_EQ(imported.error, QString::fromUtf8(c.message));
        // A refusal leaves no partial result, even when a thousand good rows came before the bad
        // one.
        EXPECT_TRUE(imported.sequence.empty());
    }
}

}  // namespace
}  // namespace snake::testing
