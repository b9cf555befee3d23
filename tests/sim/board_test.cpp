/*
 * Feeds bytes to the simulated servo board and compares its replies and its whole state with what
 * the protocol calls for. Most of the protocol is in one table: each case starts on a fresh board,
 * brings it to a known state, copies that state, applies the expected change to the copy and
 * compares it with the board after the input. Every case runs twice, with the input in one piece
 * and byte by byte, because framing must not depend on how the bytes arrive. Separate tests cover
 * the state at start and the frame observer. The last group sends long random or unterminated
 * input to one board and then checks that it still obeys.
 */
#include "sim/board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace snake::sim {
namespace {

using namespace std::string_literals;

// One frame on the wire: what is fed, what comes back, and how the state moves.
// Every case starts from a fresh board with feedback on ("FE"), then `before`.
struct FrameCase {
    // Also becomes part of the test's name, so it must be unique in the table and made of letters
    // and digits only.
    std::string name;
    std::string before;  // frames fed first; their replies are not checked
    std::string input;
    // All replies to `input` joined in order, each with its CR; empty when the board must stay
    // silent.
    std::string reply;
    int malformed;  // frames in `input` that must count as malformed
    // Applied to a copy of the state taken after `before`. It leaves the frame counters alone,
    // since the test adds those itself.
    std::function<void(BoardState&)> change;
};

// GoogleTest finds this by argument lookup and prints the name when a case fails, instead of the
// raw bytes of the struct.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

// For frames that may move nothing but the frame counters.
void no_change(BoardState&) {}

// What SC and SG do: they set every channel and mark it driven, whether it was enabled or not.
void all_widths(BoardState& s, int width) {
    for (ChannelState& c : s.channels) {
        c.width = width;
        c.driven = true;
    }
}

const std::vector<FrameCase>& frame_cases() {
    // Built at the first call, so it doesn't depend on the order in which globals are initialised.
    static const std::vector<FrameCase> cases = {
        // Valid frames with feedback on.
        {"ServosOn", "", "SO\r", "SO OK\r", 0, [](BoardState& s) { s.servos_on = true; }},
        {"ServosOff", "SO\r", "SF\r", "SF OK\r", 0, [](BoardState& s) { s.servos_on = false; }},
        {"EnableChannel", "", "SE03\r", "SE03 OK\r", 0,
         [](BoardState& s) {
             // Enabling also marks the channel driven and leaves its width alone. Disabling takes
             // back only `enabled`, as the next case shows.
             s.channels[3].enabled = true;
             s.channels[3].driven = true;
         }},
        {"DisableKeepsDriven", "SE03\r", "SD03\r", "SD03 OK\r", 0,
         [](BoardState& s) { s.channels[3].enabled = false; }},
        {"DisableUndrivenStaysUndriven", "", "SD05\r", "SD05 OK\r", 0, no_change},
        {"EnableLastChannel", "", "SE09\r", "SE09 OK\r", 0,
         [](BoardState& s) {
             // Channels are two decimal digits from 00 to 09. The malformed cases try what lies
             // just outside: 0a and 13 are both a bad channel.
             s.channels[9].enabled = true;
             s.channels[9].driven = true;
         }},
        {"Centre", "SW0301f4\rSW0909c4\r", "SC\r", "SC OK\r", 0, [](BoardState& s) { all_widths(s, 1500); }},
        {"SetAllMinimum", "", "SG01f4\r", "SG01f4 OK\r", 0, [](BoardState& s) { all_widths(s, 500); }},
        {"SetAllUpperCaseHex", "", "SG09C4\r", "SG09C4 OK\r", 0, [](BoardState& s) { all_widths(s, 2500); }},
        {"SetOneWidth", "", "SW0307d0\r", "SW0307d0 OK\r", 0,
         [](BoardState& s) {
             // 07d0 is 2000. The channel becomes driven but not enabled: a width is accepted
             // without an SE before it.
             s.channels[3].width = 2000;
             s.channels[3].driven = true;
         }},
        {"SetOneCentreMarksDriven", "", "SW0305dc\r", "SW0305dc OK\r", 0,
         [](BoardState& s) { s.channels[3].driven = true; }},
        {"SetLastChannelMaximum", "", "SW0909c4\r", "SW0909c4 OK\r", 0,
         [](BoardState& s) {
             // 09c4 is 2500, the highest width taken; 09c5 is refused. At the other end 01f4,
             // which is 500, passes and 01f3 does not.
             s.channels[9].width = 2500;
             s.channels[9].driven = true;
         }},
        {"CycleTestStart", "", "YT40c0\r", "YT40c0 OK\r", 0,
         [](BoardState& s) {
             // The two values stay in the state after YF, which clears only the flag, so the stop
             // case must not reset them.
             s.cycle_test = true;
             s.cycle_values = {0x40, 0xc0};
         }},
        {"CycleTestStop", "YT40c0\r", "YF\r", "YF OK\r", 0, [](BoardState& s) { s.cycle_test = false; }},

        // Feedback switching.
        {"FeedbackOnIsAnswered", "FF\r", "FE\r", "FE OK\r", 0, [](BoardState& s) { s.feedback = true; }},
        {"FeedbackOnAgain", "", "FE\r", "FE OK\r", 0, no_change},
        {"FeedbackOffNotAnswered", "", "FF\r", "", 0, [](BoardState& s) { s.feedback = false; }},
        {"FeedbackOffTwice", "FF\r", "FF\r", "", 0, no_change},
        {"SilentValidFrame", "FF\r", "SW0307d0\r", "", 0,
         [](BoardState& s) {
             // Feedback off silences the reply and nothing else: the frame is carried out and
             // counted as usual.
             s.channels[3].width = 2000;
             s.channels[3].driven = true;
         }},
        {"SilentMalformedFrame", "FF\r", "SW0a07d0\r", "", 1, no_change},

        // Malformed frames: answered with a reason, state untouched.
        {"UnknownLetters", "", "XY\r", "ERR unknown command\r", 1, no_change},
        {"LowerCaseLetters", "", "so\r", "ERR unknown command\r", 1, no_change},
        {"SingleLetter", "", "S\r", "ERR unknown command\r", 1, no_change},
        {"EmptyFrame", "", "\r", "ERR empty frame\r", 1, no_change},
        {"ControlBytes", "", "\xffSO\r"s, "ERR unknown command\r", 1, no_change},
        {"NulInsideFrame", "", "SO\0\r"s, "ERR bad length\r", 1, no_change},
        {"ExtraByte", "", "SO1\r", "ERR bad length\r", 1, no_change},
        {"TrailingBlank", "", "SC \r", "ERR bad length\r", 1, no_change},
        {"ChannelMissing", "", "SE0\r", "ERR bad length\r", 1, no_change},
        {"ChannelTooLong", "", "SE013\r", "ERR bad length\r", 1, no_change},
        {"ChannelLetter", "", "SE0a\r", "ERR bad channel\r", 1, no_change},
        {"ChannelTens", "", "SE13\r", "ERR bad channel\r", 1, no_change},
        {"DisableBadChannel", "SE03\r", "SD+3\r", "ERR bad channel\r", 1, no_change},
        {"WidthBadChannel", "", "SW1307d0\r", "ERR bad channel\r", 1, no_change},
        {"WidthShort", "", "SW0307d\r", "ERR bad length\r", 1, no_change},
        {"WidthNotHex", "", "SW0307g0\r", "ERR bad value\r", 1, no_change},
        {"WidthBelowRange", "", "SW0301f3\r", "ERR out of range\r", 1, no_change},
        {"WidthAboveRange", "", "SW0309c5\r", "ERR out of range\r", 1, no_change},
        {"AllShort", "", "SG1f4\r", "ERR bad length\r", 1, no_change},
        {"AllNotHex", "", "SG01g4\r", "ERR bad value\r", 1, no_change},
        {"AllSigned", "", "SG+5dc\r", "ERR bad value\r", 1, no_change},
        {"AllBlankPadded", "", "SG 5dc\r", "ERR bad value\r", 1, no_change},
        {"AllBelowRange", "", "SG01f3\r", "ERR out of range\r", 1, no_change},
        {"AllAboveRange", "", "SG09c5\r", "ERR out of range\r", 1, no_change},
        {"AllZero", "", "SG0000\r", "ERR out of range\r", 1, no_change},
        {"CycleNotHex", "", "YT4xc0\r", "ERR bad value\r", 1, no_change},
        {"CycleShort", "", "YT40c\r", "ERR bad length\r", 1, no_change},
        {"LongestKeptRun", "", std::string(kMaxFrameBytes, 'A') + "\r", "ERR unknown command\r", 1,
         no_change},
        {"OneByteTooMany", "", "SW" + std::string(kMaxFrameBytes - 1, '0') + "\r", "ERR too long\r", 1,
         no_change},
        {"LongRunThenCr", "", std::string(5000, 'S') + "\r", "ERR too long\r", 1, no_change},

        // Framing.
        {"LfIgnored", "", "\nS\nO\r\n", "SO OK\r", 0, [](BoardState& s) { s.servos_on = true; }},
        {"TwoFramesInOrder", "", "SO\rSE03\r", "SO OK\rSE03 OK\r", 0,
         [](BoardState& s) {
             s.servos_on = true;
             s.channels[3].enabled = true;
             s.channels[3].driven = true;
         }},
        {"ErrorThenValid", "", "SW0a07d0\rSW0207d0\r", "ERR bad channel\rSW0207d0 OK\r", 1,
         [](BoardState& s) {
             // A malformed frame ends at its own CR, so the one after it is read from a clean
             // start.
             s.channels[2].width = 2000;
             s.channels[2].driven = true;
         }},
        {"TooLongDoesNotLeakIntoNext", "", std::string(40, 'x') + "SO\rSE03\r", "ERR too long\rSE03 OK\r", 1,
         [](BoardState& s) {
             // The SO at the end of the long run belongs to the same frame and is dropped with it.
             // That is why servos_on is not set here.
             s.channels[3].enabled = true;
             s.channels[3].driven = true;
         }},
        {"NoCrNoFrame", "", "SO", "", 0, no_change},
    };
    return cases;
}

// How the input reaches the board: in one call of feed() or in one call per byte.
enum class Delivery { Whole, ByteByByte };

void PrintTo(Delivery d, std::ostream* os) { *os << (d == Delivery::Whole ? "whole" : "byte by byte"); }

class BoardFrames : public ::testing::TestWithParam<std::tuple<FrameCase, Delivery>> {};

TEST_P(BoardFrames, ReplyAndStateChange) {
    const auto& [c, delivery] = GetParam();
    Board board;
    // A fresh board doesn't answer, so without this frame every expected reply would be missing.
    board.feed("FE\r");
    board.feed(c.before);
    // A copy, taken after `before`, so frames already counted are part of the baseline. In
    // FeedbackOffTwice it starts with 2 frames received and must end with 3.
    BoardState expected = board.state();
    c.change(expected);
    // Each CR closes one frame, even an empty or overlong one, and LF closes none. ErrorThenValid
    // thus adds 2 received and 1 malformed, and input without a CR adds nothing.
    expected.frames_received += static_cast<std::uint64_t>(std::count(c.input.begin(), c.input.end(), '\r'));
    expected.frames_malformed += static_cast<std::uint64_t>(c.malformed);

    std::string reply;
    if (delivery == Delivery::Whole) {
        reply = board.feed(c.input);
    } else {
        // The view covers a loop variable that is gone after the call, so the board has to keep
        // its own copy of an unfinished frame. The explicit length lets a NUL byte through.
        for (char byte : c.input) reply += board.feed(std::string_view(&byte, 1));
    }

    EXPECT_EQ(reply, c.reply);
    // Compares the whole state, so a frame that also touches another channel or flag fails too.
    EXPECT_EQ(board.state(), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, BoardFrames,
                         ::testing::Combine(::testing::ValuesIn(frame_cases()),
                                            ::testing::Values(Delivery::Whole, Delivery::ByteByByte)),
                         [](const ::testing::TestParamInfo<BoardFrames::ParamType>& info) {
                             // Gives names such as SetOneWidth_Whole and SetOneWidth_ByteByByte,
                             // so a failure tells which delivery broke.
                             return std::get<0>(info.param).name +
                                    (std::get<1>(info.param) == Delivery::Whole ? "_Whole" : "_ByteByByte");
                         });

TEST(Board, StartsCentredIdleAndSilent) {
    Board board;
    const BoardState& s = board.state();
    for (const ChannelState& c : s.channels) {
        EXPECT_EQ(c.width, 1500);
        EXPECT_FALSE(c.enabled);
        EXPECT_FALSE(c.driven);
    }
    EXPECT_FALSE(s.servos_on);
    EXPECT_FALSE(s.feedback);
    EXPECT_FALSE(s.cycle_test);
    // Silent doesn't mean idle: SO takes effect and XY is counted as malformed, though neither is
    // answered.
    EXPECT_EQ(board.feed("SO\rXY\r"), "");
    EXPECT_TRUE(board.state().servos_on);
    EXPECT_EQ(board.state().frames_received, 2u);
    EXPECT_EQ(board.state().frames_malformed, 1u);
}

TEST(Board, ObserverSeesEachFrameWithItsReply) {
    Board board;
    std::vector<std::pair<std::string, std::string>> seen;
    board.set_frame_observer([&](std::string_view frame, std::string_view reply) {
        // Copied into strings because a string_view owns nothing and the list is read after feed()
        // has returned.
        seen.emplace_back(std::string(frame), std::string(reply));
    });
    // SO comes before feedback is on and FF turns it off, so both are seen with an empty reply,
    // while FE is already answered. Frames are passed on without their CR.
    board.feed("SO\rFE\rSE0a\r" + std::string(50, 'z') + "\rFF\r");
    const std::vector<std::pair<std::string, std::string>> want = {
        {"SO", ""},
        {"FE", "FE OK\r"},
        {"SE0a", "ERR bad channel\r"},
        {std::string(kMaxFrameBytes, 'z'), "ERR too long\r"},  // only the kept part
        {"FF", ""},
    };
    EXPECT_EQ(seen, want);
}

// Random garbage must never break the board: memory stays bounded, every CR is
// one frame, replies stay well-formed, widths stay legal, and it still obeys.
class BoardRobustness : public ::testing::Test {
protected:
    // An empty alphabet stands for all 256 byte values. A character listed several times is drawn
    // that much more often.
    static std::string random_bytes(std::mt19937& rng, std::size_t count, std::string_view alphabet) {
        std::uniform_int_distribution<int> any_byte(0, 255);
        // For an empty alphabet size() - 1 wraps to the largest size_t, which is still a valid
        // upper bound, and `pick` is then not used.
        std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
        std::string out(count, '\0');
        for (char& b : out) b = alphabet.empty() ? static_cast<char>(any_byte(rng)) : alphabet[pick(rng)];
        return out;
    }

    void feed_in_random_chunks(std::mt19937& rng, const std::string& bytes) {
        std::uniform_int_distribution<std::size_t> chunk(1, 64);
        // The counter runs for the board's whole life, so only the difference belongs to these
        // bytes.
        const std::uint64_t frames_before = board_.state().frames_received;
        std::size_t pos = 0;
        while (pos < bytes.size()) {
            // The last chunk is cut to what is left, so pos ends exactly at the size.
            const std::size_t n = std::min(chunk(rng), bytes.size() - pos);
            const std::string reply = board_.feed(std::string_view(bytes).substr(pos, n));
            // Checked after every chunk, since a buffer that grew and was emptied again by a later
            // CR would go unnoticed at the end. A failed ASSERT leaves only this helper, not the
            // test that called it.
            ASSERT_LE(board_.buffered_bytes(), kMaxFrameBytes);
            check_reply_lines(reply);
            pos += n;
        }
        const auto crs = static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\r'));
        EXPECT_EQ(board_.state().frames_received - frames_before, crs);
    }

    static void check_reply_lines(const std::string& reply) {
        if (reply.empty()) return;
        // Each call of feed() must return whole lines. This also makes sure that the search for a
        // CR below always finds one.
        ASSERT_EQ(reply.back(), '\r');
        std::size_t start = 0;
        while (start < reply.size()) {
            const std::size_t end = reply.find('\r', start);
            const std::string line = reply.substr(start, end - start);
            // More than 3 characters, because " OK" alone would be an answer that doesn't repeat
            // its frame.
            const bool ok_line = line.size() > 3 && line.ends_with(" OK");
            ASSERT_TRUE(ok_line || line.starts_with("ERR ")) << line;
            ASSERT_LE(line.size(), 32u) << line;
            // Steps over the CR. In "SO OK\rSE03 OK\r" the first CR is at 5, so the next line
            // starts at 6.
            start = end + 1;
        }
    }

    void expect_sane_and_responsive() {
        for (const ChannelState& c : board_.state().channels) {
            EXPECT_GE(c.width, kMinWidth);
            EXPECT_LE(c.width, kMaxWidth);
        }
        EXPECT_LE(board_.state().frames_malformed, board_.state().frames_received);
        // Whatever junk is half-buffered is ended by the first CR.
        board_.feed("\rFE\r");
        // Random input may have turned feedback off, so FE goes first and this reply can be relied
        // on. 01f4 is 500, the lowest legal width, and shows that a normal frame still gets
        // through.
        EXPECT_EQ(board_.feed("SW0401f4\r"), "SW0401f4 OK\r");
        EXPECT_EQ(board_.state().channels[4].width, 500);
        EXPECT_TRUE(board_.state().channels[4].driven);
    }

    // GoogleTest makes a new fixture for each test, so every one starts with a fresh board and
    // feedback off.
    Board board_;
};

TEST_F(BoardRobustness, RandomBytes) {
    // The fixed seed makes a failing run repeatable. Feedback isn't turned on first, so this input
    // mainly tests the buffer limit and the count of frames.
    std::mt19937 rng(20240611);
    feed_in_random_chunks(rng, random_bytes(rng, 300'000, ""));
    expect_sane_and_responsive();
}

TEST_F(BoardRobustness, RandomProtocolLikeBytes) {
    // Mostly protocol characters, so many frames parse far before failing.
    std::mt19937 rng(7);
    // FE comes first so that there are replies to check. CR is 3 of the 38 characters, so a frame
    // ends about every 13 bytes, short enough for many to get past the length check. The s suffix
    // keeps the NUL at the end of the alphabet.
    feed_in_random_chunks(
        rng, "FE\r" + random_bytes(rng, 300'000, "SOFEDCGWYT0123456789abcdefABCDxyz\r\r\r\n\0"s));
    expect_sane_and_responsive();
}

TEST_F(BoardRobustness, LongRunsWithoutCr) {
    board_.feed("FE\r");
    // A million bytes in all, from 'A' to 'T', form a single unfinished frame. Nothing may be
    // answered and the buffer must stay within its limit all the while.
    for (int run = 0; run < 20; ++run) {
        ASSERT_EQ(board_.feed(std::string(50'000, static_cast<char>('A' + run))), "");
        ASSERT_LE(board_.buffered_bytes(), kMaxFrameBytes);
    }
    // The whole run gives one error, and only when the CR arrives. The buffer is empty afterwards,
    // ready for the next frame.
    EXPECT_EQ(board_.feed("\r"), "ERR too long\r");
    EXPECT_EQ(board_.buffered_bytes(), 0u);
    expect_sane_and_responsive();
}

}  // namespace
}  // namespace snake::sim
