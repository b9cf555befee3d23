// The console against a far end that takes bytes at the pace of a 9600 baud
// line: an overloaded gait never queues more than one tick, Stop leaves
// nothing queued, and a controller that falls silent stops the gait with one
// box.
#include "console/console.h"
#include "gait/sine_gait.h"
#include "gait/wave_gait.h"
#include "support/console_windows.h"
#include "support/paced_reader.h"
#include "support/pty.h"
#include "support/recorders.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

using namespace snake;
using namespace snake::testing;

namespace {

TEST(LinePace, StopDuringAnOverloadedSineGaitLeavesNothingQueued) {
    PacedReader far_end(960);
    ASSERT_TRUE(far_end.ok());
    MessageRecorder recorder;
    Console console(far_end.path());
    ASSERT_TRUE(console.connect_port());
    SineGait gait(console);
    gait.start(designed_sine_inputs(9, QStringLiteral("20")));  // asks 4050 B/s of a line that carries 960
    // What the console had written by a moment; what the line had taken by
    // then is read off the line's own moments once it has caught up, so a
    // reader thread that runs late on a busy machine does not count as queue.
    std::vector<std::pair<PacedReader::Clock::time_point, std::size_t>> written_by;
    QElapsedTimer running;
    running.start();
    while (running.elapsed() < 1500) {
        QTest::qWait(5);
        // The preparation and tick 0 come from the Start button and may queue.
        if (running.elapsed() < 300) continue;
        const std::size_t written = console.link().bytes_written();
        written_by.emplace_back(PacedReader::Clock::now(), written);
    }
    EXPECT_GT(gait.skipped_ticks(), 0u);

    const auto stop_pressed = PacedReader::Clock::now();
    gait.stop();
    QTest::qWait(400);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return far_end.bytes_taken() == console.link().bytes_written(); }, 3000))
        << "every byte written reaches the far end";
    long long most_queued = 0;
    for (const auto& [moment, written] : written_by) {
        const auto taken = far_end.bytes_taken() - far_end.bytes_taken_after(moment);
        most_queued = std::max(most_queued, static_cast<long long>(written) - static_cast<long long>(taken));
    }
    EXPECT_LE(most_queued, 9 * 9 + 9) << "no more than one tick of frames waits for the line";
    // What a real port's driver still queues is thrown away; a pseudo-terminal
    // has already handed it to the far end, which is why up to the one tick
    // that pacing lets wait may still come, and nothing beyond it.
    EXPECT_LE(far_end.bytes_taken_after(stop_pressed), 9u * 9 + 9);
    const std::size_t n = far_end.bytes_taken();
    ASSERT_GT(n, 0u);
    EXPECT_LE(far_end.taken_at(n - 1) - stop_pressed, std::chrono::milliseconds(100))
        << "the robot stops within one tick of line time";
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST(LinePace, WithoutPacingTheQueuePilesUp) {
    PacedReader far_end(960);
    ASSERT_TRUE(far_end.ok());
    MessageRecorder recorder;
    Console console(far_end.path());
    console.set_line_pacing(false);
    ASSERT_TRUE(console.connect_port());
    SineGait gait(console);
    gait.start(designed_sine_inputs(9, QStringLiteral("20")));
    QTest::qWait(1000);
    EXPECT_GT(console.link().bytes_written() - far_end.bytes_taken(), 9u * 9 * 5)
        << "ticks pile up in the queue";
    gait.stop();
}

TEST(LinePace, SilentControllerDuringDrGivesOneBoxAndStopsTheWaveGait) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    MessageRecorder recorder;
    ConsoleWindows windows(peer.path());
    TForm1& form = windows.form1;
    form.Button1->click();
    // The controller answers FE, the preparation and tick 0, frame by frame,
    // then falls silent.
    int to_answer = 1 + 5 + 3;
    QByteArray after_silence;
    QTimer controller;
    QObject::connect(&controller, &QTimer::timeout, [&] {
        const QByteArray got = peer.received(0);
        if (to_answer == 0) after_silence += got;
        for (int i = 0; i < got.count('\r') && to_answer > 0; ++i, --to_answer) peer.send("ok\r");
    });
    controller.start(2);
    form.FEBut->click();
    form.DR_but->click();
    EXPECT_TRUE(windows.console.wave_timer().is_on());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.messages.isEmpty(); }, 3000));
    EXPECT_FALSE(windows.console.wave_timer().is_on());
    QTest::qWait(700);  // three more periods of the wave timer
    EXPECT_EQ(recorder.messages, QStringList{"NO C0NNECTION"});
    EXPECT_EQ(after_silence, QByteArray("SW0002bc\r"))
        << "after the frame that got no reply nothing more is sent";
}

}  // namespace
