// Pose sequences: what a step may hold, editing, and the player.
#include "pose/pose_player.h"
#include "pose/pose_sender.h"
#include "pose/pose_sequence.h"
#include "pose_test_util.h"
#include "support/fake_console.h"

#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace snake::testing {
namespace {

// Tests a pose sequence as a plain list first, then the player that turns it into frames. add()
// and the editing calls decide what a step may hold, and PosePlayer sends one step's widths
// together, reports the step through on_step and its end through on_stopped. It also tells the
// sliders' sender which widths went out. Some tests call advance() by hand in place of the timer,
// which keeps the order of steps free of timing; others run the event loop to check waiting and
// rhythm.
TEST(PoseSequence, StepsItRefusesAndDurationsItAdjusts) {
    const struct {
        const char* what;
        PoseStep step;
        int index;     // where add() put it, -1 refused
        int duration;  // as kept
    } cases[] = {
        {"one channel", {500, {{0, 1500}}}, 0, 500},
        {"no channel", {500, {}}, -1, 0},
        {"channel 10", {500, {{10, 1500}}}, -1, 0},
        {"width below 500", {500, {{0, 499}}}, -1, 0},
        {"width above 2500", {500, {{0, 2501}}}, -1, 0},
        {"shorter than 20 ms per frame", {30, {{0, 1500}, {1, 1500}}}, 0, 40},
        {"ten channels at 20 ms",
         {20,
          {{0, 1500},
           {1, 1500},
           {2, 1500},
           {3, 1500},
           {4, 1500},
           {5, 1500},
           {6, 1500},
           {7, 1500},
           {8, 1500},
           {9, 1500}}},
         0,
         200},
        {"longer than a minute", {70'000, {{0, 1500}}}, 0, 60'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new sequence for each case, so an accepted step lands at index 0 and a refused one
        // leaves the list empty.
        PoseSequence sequence;
        EXPECT_EQ(sequence.add(c.step), c.index);
        // A duration out of range is adjusted, not refused: two channels need 2 x 20 ms, so 30
        // becomes 40, and 70,000 is cut to 60,000.
        if (c.index >= 0)
            EXPECT_EQ(sequence.at(0).duration_ms, c.duration);
        else
            EXPECT_TRUE(sequence.empty());
    }
    // Durations of edited steps follow the same rule.
    PoseSequence sequence = make_sequence({{500, {{0, 1500}, {1, 1500}, {2, 1500}}}});
    // Three channels need 3 x 20 ms, so the 10 asked for is kept as 60 and the call still
    // succeeds.
    EXPECT_TRUE(sequence.set_duration(0, 10));
    EXPECT_EQ(sequence.at(0).duration_ms, 60);
    // Editing may not leave a step without channels, just as add() refuses one.
    EXPECT_FALSE(sequence.set_widths(0, {}));
    // The sequence has a single step, so index 1 is outside it.
    EXPECT_FALSE(sequence.set_duration(1, 100));
}

TEST(PoseSequence, FullAtAThousandSteps) {
    PoseSequence sequence;
    // The widths have to stay at or below 2500, or a step would be refused for its width before
    // the list is full.
    for (int i = 0; i < PoseSequence::kMaxSteps; ++i) ASSERT_EQ(sequence.add({100, {{0, 1000 + i}}}), i);
    // This step is valid in itself, so the -1 can come from nothing but the full list.
    EXPECT_EQ(sequence.add({100, {{0, 1500}}}), -1);
}

TEST(PoseSequence, EditingMovesTheRightSteps) {
    // Duration, channel and width differ between the steps, so a swapped or half-moved step cannot
    // pass for another.
    const PoseStep a{100, {{0, 1000}}}, b{200, {{1, 1100}}}, c{300, {{2, 1200}}}, d{400, {{3, 1300}}};
    const struct {
        const char* what;
        std::function<bool(PoseSequence&)> edit;
        bool done;
        std::vector<PoseStep> after;
    } cases[] = {
        {"up", [](PoseSequence& s) { return s.move_up(2); }, true, {a, c, b}},
        {"up at the top", [](PoseSequence& s) { return s.move_up(0); }, false, {a, b, c}},
        {"down", [](PoseSequence& s) { return s.move_down(0); }, true, {b, a, c}},
        {"down at the bottom", [](PoseSequence& s) { return s.move_down(2); }, false, {a, b, c}},
        {"delete", [](PoseSequence& s) { return s.remove(1); }, true, {a, c}},
        {"delete outside", [](PoseSequence& s) { return s.remove(3); }, false, {a, b, c}},
        {"insert", [&d](PoseSequence& s) { return s.add(d, 1) == 1; }, true, {a, d, b, c}},
        {"insert past the end appends",
         [&d](PoseSequence& s) { return s.add(d, 9) == 3; },
         true,
         {a, b, c, d}},
        {"new widths",
         [](PoseSequence& s) {
             // Replacing the widths keeps the step's 300 ms, which is more than the 20 ms its one
             // frame needs.
             return s.set_widths(2, {{4, 700}});
         },
         true,
         {a, b, {300, {{4, 700}}}}},
        {"new duration",
         [](PoseSequence& s) { return s.set_duration(0, 900); },
         true,
         {{900, {{0, 1000}}}, b, c}},
    };
    // Named c_ because c is already one of the steps, which the sequence below is built from.
    for (const auto& c_ : cases) {
        SCOPED_TRACE(c_.what);
        PoseSequence sequence = make_sequence({a, b, c});
        EXPECT_EQ(c_.edit(sequence), c_.done);
        // The whole list is compared after refused edits too, since these must leave it untouched.
        EXPECT_EQ(sequence.steps(), c_.after);
    }
}

class PosePlayerTest : public FakeConsoleTest {
protected:
    // The sequence and the sender are declared before the player because it is built from both,
    // and members are destroyed in reverse order. The first step has two channels, which shows
    // whether a step goes out whole.
    PoseSequence sequence =
        make_sequence({{100, {{0, 1000}, {2, 1200}}}, {200, {{1, 1100}}}, {300, {{0, 2000}}}});
    PoseSender sender{console};
    PosePlayer player{console, sequence, &sender};
    std::vector<int> steps_shown;
    int stops = 0;
    void SetUp() override {
        use_instant_servos(console);
        player.on_step = [this](int index) { steps_shown.push_back(index); };
        player.on_stopped = [this] { ++stops; };
    }
};

TEST_F(PosePlayerTest, PlayingOnceSendsEachStepAsOneTickThenEnds) {
    player.play(false);
    EXPECT_EQ(device->written, sw_frame(0, 1000) + sw_frame(2, 1200)) << "the first step at once, whole";
    EXPECT_TRUE(player.playing());
    // Stands in for the timer falling due. No event loop runs in this test, so the player moves on
    // at these calls alone.
    player.advance();
    player.advance();
    EXPECT_EQ(device->written, sw_frame(0, 1000) + sw_frame(2, 1200) + sw_frame(1, 1100) + sw_frame(0, 2000));
    EXPECT_EQ(steps_shown, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(player.playing()) << "the last step still lasts its time";
    EXPECT_EQ(stops, 0);
    // The third advance() finds no further step. It ends the play, and the one after it changes
    // nothing.
    player.advance();
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(stops, 1);
    player.advance();
    // Two frames for the first step and one for each of the others.
    EXPECT_EQ(device->written.count('\r'), 4) << "nothing after the end";
    // Channel 0 got 1000 in the first step and 2000 in the last; the later one counts.
    EXPECT_EQ(sender.last_sent(0), 2000) << "the sliders' sender knows where the servos went";
    EXPECT_EQ(sender.last_sent(2), 1200);
}

TEST_F(PosePlayerTest, ALoopStartsOverAfterTheLastStep) {
    player.play(true);
    // play() shows step 0 itself, so six advances make seven entries and wrap twice.
    for (int i = 0; i < 6; ++i) player.advance();
    EXPECT_EQ(steps_shown, (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
    EXPECT_TRUE(player.looping());
    EXPECT_EQ(stops, 0);
}

TEST_F(PosePlayerTest, StepByStepWrapsAndStopsAPlay) {
    player.play(true);
    // step() ends the running play but keeps its place: play() showed step 0, so this call shows
    // 1, and the next two show 2 and then 0 again.
    player.step();
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(stops, 1);
    player.step();
    player.step();
    EXPECT_EQ(steps_shown, (std::vector<int>{0, 1, 2, 0}));
}

TEST_F(PosePlayerTest, StopSendsNothingMore) {
    player.play(true);
    // A copy taken after the first step's frames, since play() sends those before it returns.
    const QByteArray sent = device->written;
    player.stop();
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(stops, 1);
    player.advance();
    QTest::qWait(150);  // past the first step's 100 ms
    EXPECT_EQ(device->written, sent);
}

TEST_F(PosePlayerTest, AFailedFrameEndsThePlayWithOneBox) {
    device->fail_writes = true;
    player.play(true);
    // The failure happens inside play(), so the player has already stopped when the call returns.
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(device->write_calls, 1) << "the step's second frame is not tried";
    EXPECT_EQ(recorder.messages.size(), 1);
}

TEST_F(PosePlayerTest, AStepWaitsForABusyLineInsteadOfBeingSkipped) {
    console.set_line_pacing(true);
    for (int i = 0; i < 5; ++i) console.dispatch(&CSnake::write_SW, 9, 1500);  // 47 ms on the line
    device->written.clear();
    // Read before play(), because the step's own frames push line_free_at() further out.
    const auto line_free = console.link().line_free_at();
    CSnake::Clock::time_point sent_at{};
    player.on_step = [&sent_at](int) { sent_at = CSnake::Clock::now(); };
    player.play(false);
    // The busy line makes play() return with nothing written. The player then retries by its
    // timer, which the wait below lets run.
    EXPECT_TRUE(device->written.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !device->written.isEmpty(); }, 1000));
    EXPECT_GE(sent_at, line_free) << "the step went out once the line had room";
    EXPECT_EQ(device->written, sw_frame(0, 1000) + sw_frame(2, 1200));
}

TEST_F(PosePlayerTest, StepsFollowAtTheirDurations) {
    // A coarse check of the rhythm (the benchmark measures it): each step
    // falls due its predecessors' durations after Play, never earlier. A step
    // that went out a little late (up to the player's 5 ms) does not shift
    // the next, so the gap after it may be that much shorter.
    std::vector<CSnake::Clock::time_point> when;
    player.on_step = [&when](int) { when.push_back(CSnake::Clock::now()); };
    // Taken before play(), so time spent inside the call can only lengthen the spans measured from
    // here.
    const auto played = CSnake::Clock::now();
    player.play(false);
    // The three steps last 600 ms together, and playing() turns false after the last one's time,
    // not when its frame goes out.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !player.playing(); }, 2000));
    ASSERT_EQ(when.size(), 3u);
    EXPECT_GE(when[1] - played, std::chrono::milliseconds(100));
    // The third step is due after 100 + 200 ms. Measuring from the start shows that lateness does
    // not add up, which the gaps alone would not.
    EXPECT_GE(when[2] - played, std::chrono::milliseconds(300));
    EXPECT_GE(when[1] - when[0], std::chrono::milliseconds(95));
    EXPECT_GE(when[2] - when[1], std::chrono::milliseconds(195));
}

}  // namespace
}  // namespace snake::testing
