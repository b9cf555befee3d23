#include "sim/pty_controller.h"

#include "support/pty.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace snake::sim {
namespace {

using namespace snake::testing;
using Clock = PtyController::Clock;
using Seconds = std::chrono::duration<double>;

// One byte on an 8N1 line: ten bits.
Seconds byte_time(int baud) { return Seconds(10.0 / baud); }

// A rounding margin for times computed in whole nanoseconds.
constexpr Seconds kRounding = std::chrono::microseconds(100);

// Ten servo widths between two short frames: 96 bytes, 100 ms at 9600 baud.
const std::string& burst_of_frames() {
    static const std::string bytes = [] {
        std::string b = "SO\r";
        for (char channel = '0'; channel <= '9'; ++channel) b += std::string("SW0") + channel + "05dc\r";
        return b + "SC\r";
    }();
    return bytes;
}

double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A started controller with a client connected to its device, like the
// console holding the serial port open. The line runs at the real board's
// 9600 baud unless a test asks for another rate.
class PtyControllerTest : public ::testing::Test {
protected:
    explicit PtyControllerTest(int baud = PtyController::kDefaultBaud) : baud_(baud) {}

    void SetUp() override {
        controller_.set_baud(baud_);
        controller_.set_frame_listener([this](std::string_view frame, Clock::time_point when) {
            std::lock_guard lock(mutex_);
            frames_.emplace_back(frame);
            times_.push_back(when);
            called_.push_back(Clock::now());
            seen_.notify_all();
        });
        controller_.set_reply_listener([this](std::string_view, Clock::time_point when) {
            std::lock_guard lock(mutex_);
            reply_times_.push_back(when);
        });
        std::string error;
        ASSERT_TRUE(controller_.start(&error)) << error;
        client_ = open_raw(controller_.device_path());
        ASSERT_TRUE(client_.valid()) << controller_.device_path();
    }

    void TearDown() override {
        // A board that blocked on an unread client would make stop() wait for
        // ever; discard what it sends until stop() is through, so such a fault
        // shows up as a failed test rather than a hung one.
        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            controller_.stop();
            stopped = true;
        });
        while (!stopped) {
            if (client_.valid()) tcflush(client_.get(), TCIFLUSH);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stopper.join();
    }

    // Sends one frame and returns whatever line comes back (up to its CR).
    std::string exchange(std::string_view frame) {
        EXPECT_TRUE(write_all(client_.get(), frame));
        return read_line(client_.get(), '\r');
    }

    bool wait_for_frames(std::size_t count) {
        std::unique_lock lock(mutex_);
        return seen_.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                              [&] { return frames_.size() >= count; });
    }

    const int baud_;
    PtyController controller_;
    Fd client_;
    std::mutex mutex_;
    std::condition_variable seen_;
    std::vector<std::string> frames_;
    std::vector<Clock::time_point> times_;
    std::vector<Clock::time_point> called_;  // when the listener ran
    std::vector<Clock::time_point> reply_times_;
};

// No rate limit: for pumping megabytes.
class UnlimitedLineTest : public PtyControllerTest {
protected:
    UnlimitedLineTest() : PtyControllerTest(0) {}
};

TEST_F(PtyControllerTest, DevicePathIsATerminal) {
    struct stat st {};
    ASSERT_EQ(stat(controller_.device_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_TRUE(isatty(client_.get()));
}

TEST_F(PtyControllerTest, AnswersOverTheTerminalAndKeepsState) {
    EXPECT_EQ(exchange("FE\r"), "FE OK\r");
    EXPECT_EQ(exchange("SW0305dc\r"), "SW0305dc OK\r");
    EXPECT_EQ(exchange("SW0407d0\r\n"), "SW0407d0 OK\r");
    EXPECT_EQ(exchange("SE0x\r"), "ERR bad channel\r");

    const BoardState s = controller_.snapshot();
    EXPECT_TRUE(s.feedback);
    EXPECT_TRUE(s.channels[3].driven);
    EXPECT_EQ(s.channels[3].width, 1500);
    EXPECT_EQ(s.channels[4].width, 2000);
    EXPECT_FALSE(s.channels[5].driven);
    EXPECT_EQ(s.frames_received, 4u);
    EXPECT_EQ(s.frames_malformed, 1u);
    EXPECT_EQ(controller_.bytes_received(), 3u + 9u + 10u + 5u);
    // The count moves just after the write the client already read from.
    const std::uint64_t sent = 6u + 12u + 12u + 16u;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (controller_.bytes_sent() < sent && remaining_ms(deadline) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(controller_.bytes_sent(), sent);
}

TEST_F(PtyControllerTest, FrameListenerSeesEveryFrameInOrder) {
    ASSERT_TRUE(write_all(client_.get(), "SO\r"));
    ASSERT_TRUE(write_all(client_.get(), "FE\rSW0305dc\rbogus\r"));
    ASSERT_TRUE(wait_for_frames(4));
    std::lock_guard lock(mutex_);
    EXPECT_EQ(frames_, (std::vector<std::string>{"SO", "FE", "SW0305dc", "bogus"}));
    for (std::size_t i = 1; i < times_.size(); ++i) EXPECT_LE(times_[i - 1], times_[i]);
}

TEST_F(PtyControllerTest, ClientMayCloseAndReopen) {
    EXPECT_EQ(exchange("FE\r"), "FE OK\r");
    client_.reset();
    // With nobody on the device the board must keep serving, not hang up.
    client_ = open_raw(controller_.device_path());
    ASSERT_TRUE(client_.valid());
    EXPECT_EQ(exchange("SO\r"), "SO OK\r");
    EXPECT_TRUE(controller_.snapshot().servos_on);
}

struct StallCase {
    std::string name;
    int baud;
    int bursts;  // of 2000 frames each
};

void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

class ClientThatNeverReads : public PtyControllerTest, public ::testing::WithParamInterface<StallCase> {
protected:
    ClientThatNeverReads() : PtyControllerTest(GetParam().baud) {}
};

TEST_P(ClientThatNeverReads, DoesNotStallTheBoard) {
    const int bursts = GetParam().bursts;
    // Far more replies than the terminal buffers hold.
    ASSERT_TRUE(write_all(client_.get(), "FE\r"));
    std::string burst;
    for (int i = 0; i < 2000; ++i) burst += "SW0305dc\r";
    for (int i = 0; i < bursts; ++i)
        ASSERT_TRUE(write_all(client_.get(), burst)) << "board stopped reading at " << i;
    ASSERT_TRUE(write_all(client_.get(), "SW0607d0\r"));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (controller_.snapshot().channels[6].width != 2000 && remaining_ms(deadline) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(controller_.snapshot().channels[6].width, 2000);
    EXPECT_EQ(controller_.snapshot().frames_received, 1u + static_cast<std::uint64_t>(bursts) * 2000u + 1u);
}

// Unlimited, as the tests that pump megabytes use it; and paced (200 000
// bytes a second, so it ends in about a second), where replies wait for the
// line as well as for room in the client's buffer.
INSTANTIATE_TEST_SUITE_P(Lines, ClientThatNeverReads,
                         ::testing::Values(StallCase{"Unlimited", 0, 60}, StallCase{"Paced", 2'000'000, 12}),
                         [](const ::testing::TestParamInfo<StallCase>& info) { return info.param.name; });

TEST_F(PtyControllerTest, StopHangsUpABlockedReader) {
    struct Outcome {
        int poll_result = -2;
        short revents = 0;
        ssize_t read_result = 1;
    } outcome;
    std::thread reader([&] {
        pollfd p{client_.get(), POLLIN, 0};
        outcome.poll_result = poll(&p, 1, kWaitMs);
        outcome.revents = p.revents;
        char c;
        if (outcome.poll_result > 0) outcome.read_result = read(client_.get(), &c, 1);
    });
    // Let the reader block first; the outcome is checked either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    controller_.stop();
    reader.join();

    ASSERT_GT(outcome.poll_result, 0) << "reader was not woken by stop()";
    EXPECT_NE(outcome.revents & (POLLHUP | POLLERR), 0);
    EXPECT_LE(outcome.read_result, 0);
    // Nothing can be sent to a vanished device either.
    EXPECT_FALSE(write_all(client_.get(), "SO\r", 200));
}

class LinePace : public PtyControllerTest, public ::testing::WithParamInterface<int> {
protected:
    LinePace() : PtyControllerTest(GetParam()) {}
};

TEST_P(LinePace, FramesAreTakenNoFasterThanTheLineCarriesThem) {
    const std::string& bytes = burst_of_frames();
    ASSERT_EQ(bytes.size(), 96u);
    const Clock::time_point written = Clock::now();
    ASSERT_TRUE(write_all(client_.get(), bytes));
    ASSERT_TRUE(wait_for_frames(12));

    const Seconds byte = byte_time(GetParam());
    std::lock_guard lock(mutex_);
    ASSERT_EQ(frames_.size(), 12u);
    std::size_t end = 0;  // bytes up to and including this frame's CR
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        const std::size_t length = frames_[i].size() + 1;
        end += length;
        // Its last byte cannot have come off the line sooner than all bytes
        // before it could pass.
        EXPECT_GE(Seconds(times_[i] - written), static_cast<double>(end - 1) * byte - kRounding)
            << frames_[i];
        // The board did not know of it before then either.
        EXPECT_GE(called_[i], times_[i]) << frames_[i];
        // Nor sooner after the previous frame than its own bytes take.
        if (i > 0) {
            EXPECT_GE(Seconds(times_[i] - times_[i - 1]), static_cast<double>(length) * byte - kRounding)
                << frames_[i];
        }
    }
    // And the line was not slower than it should be, by a wide margin.
    EXPECT_LT(Seconds(times_.back() - written), 95.0 * byte + std::chrono::seconds(1));
}

// The real board's rate, and half and twice that: the pace follows set_baud.
INSTANTIATE_TEST_SUITE_P(Rates, LinePace, ::testing::Values(9600, 4800, 19200),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Baud" + std::to_string(info.param);
                         });

TEST_F(PtyControllerTest, RepliesGoOutAtTheLinePaceWhileFramesKeepTheirs) {
    EXPECT_EQ(exchange("FE\r"), "FE OK\r");
    std::string bytes;
    for (char channel = '0'; channel <= '9'; ++channel) bytes += std::string("SW0") + channel + "05dc\r";
    const Clock::time_point written = Clock::now();
    ASSERT_TRUE(write_all(client_.get(), bytes));

    const Seconds byte = byte_time(9600);
    for (int i = 0; i < 10; ++i) {
        const std::string expected = std::string("SW0") + static_cast<char>('0' + i) + "05dc OK\r";
        EXPECT_EQ(read_line(client_.get(), '\r'), expected);
        // The first reply starts once its frame's nine bytes are in; then the
        // line carries the twelve bytes of each reply one after another.
        const double last_byte = 8.0 + 12.0 * (i + 1) - 1.0;
        EXPECT_GE(Seconds(Clock::now() - written), last_byte * byte - kRounding) << expected;
    }

    ASSERT_TRUE(wait_for_frames(11));
    std::lock_guard lock(mutex_);
    // Each reply is reported with the moment its frame came in.
    EXPECT_EQ(reply_times_, times_);
    // The replies did not hold up the frames: the other direction has its own
    // pace. Nine byte times apart they take 81; sharing one line with the
    // replies would space them 9 + 12 apart, 189 in all.
    EXPECT_LT(Seconds(times_.back() - times_[1]), 135.0 * byte);
}

TEST_F(UnlimitedLineTest, TakesABurstAtOnce) {
    ASSERT_TRUE(write_all(client_.get(), burst_of_frames()));
    ASSERT_TRUE(wait_for_frames(12));
    std::lock_guard lock(mutex_);
    // Far less than even one of these frames takes at 9600 baud.
    EXPECT_LT(Seconds(times_.back() - times_.front()), 9.0 * byte_time(9600));
}

TEST_F(PtyControllerTest, AConsoleFasterThanTheLineFillsTheTerminalAndStopStaysImmediate) {
    // Written without waiting, as a console does: what the line has not yet
    // carried piles up in the terminal until it takes no more.
    std::string frames;
    for (int i = 0; i < 1000; ++i) frames += "SW0305dc\r";
    std::size_t written = 0;
    bool full = false;
    while (!full && written < 1024 * 1024) {
        const ssize_t n = write(client_.get(), frames.data(), frames.size());
        if (n > 0) written += static_cast<std::size_t>(n);
        full = n < 0 && errno == EAGAIN;
    }
    ASSERT_TRUE(full) << written << " bytes written and the terminal still takes more";
    // The board took only what the line carried meanwhile; the rest waits.
    EXPECT_LT(controller_.bytes_received(), written / 2);

    // Many seconds of line time are still waiting; stop() does not wait for them.
    const Clock::time_point before = Clock::now();
    controller_.stop();
    const Seconds took = Clock::now() - before;
    EXPECT_LT(took, Seconds(2.0));
    EXPECT_GT(static_cast<double>(written - controller_.bytes_received()) * byte_time(9600), Seconds(4.0));
}

TEST(PtyControllerLine, WaitingForASlowLineCostsNoCpu) {
    // 100 baud: ten bytes a second, so this exchange keeps the board waiting
    // on both directions for most of a second.
    PtyController controller;
    controller.set_baud(100);
    std::string error;
    ASSERT_TRUE(controller.start(&error)) << error;
    const Fd client = open_raw(controller.device_path());
    ASSERT_TRUE(client.valid());

    const double cpu_before = process_cpu_seconds();
    const Clock::time_point written = Clock::now();
    ASSERT_TRUE(write_all(client.get(), "FE\r"));
    EXPECT_EQ(read_line(client.get(), '\r'), "FE OK\r");
    const Seconds took = Clock::now() - written;
    const double cpu = process_cpu_seconds() - cpu_before;
    controller.stop();

    // Two more bytes of the frame, then the six of the reply after the first.
    EXPECT_GE(took, 7.0 * byte_time(100) - kRounding);
    // A board that polled in a loop would burn most of that time.
    EXPECT_LT(cpu, 0.1) << "over " << took.count() << " s";
}

TEST(PtyController, StopsCleanlyWithoutStartOrTwice) {
    PtyController idle;
    idle.stop();
    EXPECT_EQ(idle.device_path(), "");

    PtyController controller;
    std::string error;
    ASSERT_TRUE(controller.start(&error)) << error;
    EXPECT_FALSE(controller.start(&error));
    EXPECT_FALSE(error.empty());
    controller.stop();
    controller.stop();
}

}  // namespace
}  // namespace snake::sim
