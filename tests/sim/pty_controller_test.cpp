#include "sim/pty_controller.h"

#include "support/pty.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace snake::sim {
namespace {

using namespace snake::testing;

// A started controller with a client connected to its device, like the
// console holding the serial port open.
class PtyControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        controller_.set_frame_listener([this](std::string_view frame, PtyController::Clock::time_point when) {
            std::lock_guard lock(mutex_);
            frames_.emplace_back(frame);
            times_.push_back(when);
            seen_.notify_all();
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

    PtyController controller_;
    Fd client_;
    std::mutex mutex_;
    std::condition_variable seen_;
    std::vector<std::string> frames_;
    std::vector<PtyController::Clock::time_point> times_;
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

TEST_F(PtyControllerTest, ClientThatNeverReadsDoesNotStallTheBoard) {
    // Far more replies than the terminal buffers hold.
    ASSERT_TRUE(write_all(client_.get(), "FE\r"));
    std::string burst;
    for (int i = 0; i < 2000; ++i) burst += "SW0305dc\r";
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(write_all(client_.get(), burst)) << "board stopped reading at " << i;
    ASSERT_TRUE(write_all(client_.get(), "SW0607d0\r"));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (controller_.snapshot().channels[6].width != 2000 && remaining_ms(deadline) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(controller_.snapshot().channels[6].width, 2000);
    EXPECT_EQ(controller_.snapshot().frames_received, 1u + 60u * 2000u + 1u);
}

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
