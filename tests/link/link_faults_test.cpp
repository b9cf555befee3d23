// Port faults: failed open, a port held elsewhere, short and failed writes,
// failed reads, no timer, and closing.
#include "link/csnake.h"
#include "support/fake_serial_device.h"
#include "support/port_holder.h"
#include "support/pty.h"
#include "support/recorders.h"

#include <QSerialPort>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

using namespace snake;
using namespace snake::testing;

namespace {

TEST(LinkFaults, FailedOpenReportsSystemTextAndLaterCommandsFailEachWithItsOwn) {
    MessageRecorder recorder;
    CSnake link(QStringLiteral("/dev/no-such-snake-port"));
    EXPECT_FALSE(link.open_port());
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_EQ(recorder.messages[0], QString::fromLocal8Bit(strerror(ENOENT)));
    EXPECT_STREQ(link.message(), strerror(ENOENT));

    const QString bad_fd = QString::fromLocal8Bit(strerror(EBADF));
    EXPECT_FALSE(link.write_SO());
    EXPECT_FALSE(link.write_FE()) << "FE's wait fails on the closed port too";
    EXPECT_TRUE(link.awaits_replies());
    EXPECT_EQ(recorder.messages.mid(1), (QStringList{bad_fd, bad_fd, bad_fd}))
        << "SO's write, FE's write, FE's read";
}

TEST(LinkFaults, ClosePortClearsAwaitAndLaterWritesFail) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    MessageRecorder recorder;
    CSnake link(peer.path());
    ASSERT_TRUE(link.open_port());
    link.set_awaiting_replies(true);
    EXPECT_TRUE(link.close_port());
    EXPECT_FALSE(link.awaits_replies());
    EXPECT_FALSE(link.write_SO());
    EXPECT_EQ(recorder.messages, QStringList{QString::fromLocal8Bit(strerror(EBADF))});
    EXPECT_TRUE(link.open_port()) << "the port can be opened again after closing";
    EXPECT_TRUE(link.write_SO());
    EXPECT_EQ(peer.received(), QByteArray("SO\r"));
}

TEST(LinkFaults, PortHeldByAnotherProcessIsBusyNotAPermissionProblem) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    const PortHolder holder(peer.path());
    ASSERT_TRUE(holder.holding());
    MessageRecorder recorder;
    CSnake link(peer.path());
    EXPECT_FALSE(link.open_port());
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_EQ(recorder.messages[0], QString::fromLocal8Bit(strerror(EBUSY))) << "the system's text, not Qt's";
    EXPECT_TRUE(
        recorder.details[0].startsWith(QStringLiteral("Another program holds %1 open").arg(peer.path())))
        << recorder.details[0].toStdString();
}

TEST(LinkFaults, RefusedLineSettingsReportAndLeaveThePortOpen) {
    auto* device = new FakeSerialDevice;
    device->line_ok = false;
    MessageRecorder recorder;
    CSnake link(QStringLiteral("fake"), std::unique_ptr<SerialDevice>(device));
    EXPECT_FALSE(link.open_port());
    EXPECT_TRUE(device->is_open());
    EXPECT_EQ(recorder.messages, QStringList{"Invalid argument"});
}

TEST(LinkFaults, ShortAndFailedWrites) {
    auto* device = new FakeSerialDevice;
    MessageRecorder recorder;
    CSnake link(QStringLiteral("fake"), std::unique_ptr<SerialDevice>(device));

    device->write_limit = 5;
    EXPECT_FALSE(link.write_SW(1, 1000));
    EXPECT_EQ(link.transferred(), 5u);
    device->write_limit = -1;
    device->fail_writes = true;
    EXPECT_FALSE(link.write_SO());
    EXPECT_EQ(recorder.messages, (QStringList{"ERROR writing to socket", "Input/output error"}));
}

TEST(LinkFaults, FailedReadReportsAndKeepsBytesSoFar) {
    auto* device = new FakeSerialDevice;
    MessageRecorder recorder;
    CSnake link(QStringLiteral("fake"), std::unique_ptr<SerialDevice>(device));
    device->pending = "ok\r";
    link.set_awaiting_replies(true);
    ASSERT_TRUE(link.write_SO());

    device->pending = "NE";
    // Two bytes arrive, then the device starts failing.
    QTimer::singleShot(50, [device] { device->fail_reads = true; });
    EXPECT_FALSE(link.read_reply());
    EXPECT_EQ(recorder.messages, QStringList{"Input/output error"});
    EXPECT_EQ(link.reply(), "NE");
}

TEST(LinkFaults, NoTimerAvailableReportsFailTimer) {
    // A thread without an event loop cannot run timers: the wait must say so
    // rather than block or spin.
    auto* device = new FakeSerialDevice;
    CSnake link(QStringLiteral("fake"), std::unique_ptr<SerialDevice>(device));
    MessageRecorder recorder;
    device->pending = "kept\r";
    ASSERT_TRUE(link.read_reply());
    bool result = true;
    std::thread plain([&] { result = link.read_reply(); });
    plain.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(recorder.messages, QStringList{"FAIL -- TIMER"});
    EXPECT_EQ(link.reply(), "kept");
}

TEST(LinkFaults, FullLineBufferWaitsThenReportsAShortWrite) {
    // The far end reads nothing: the terminal's buffer fills up. Frames still
    // go out whole while there is room; once the line takes nothing for a
    // while, the write ends short and says so.
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    MessageRecorder recorder;
    CSnake link(peer.path());
    ASSERT_TRUE(link.open_port());
    int sent = 0;
    while (recorder.messages.isEmpty() && sent < 100000) {
        link.write_SW(3, 1500);
        ++sent;
    }
    EXPECT_EQ(recorder.messages, QStringList{"ERROR writing to socket"});
    EXPECT_LT(link.transferred(), 9u);
    const QByteArray drained = peer.received(1000);
    EXPECT_TRUE(drained.startsWith("SW0305dc\rSW0305dc\r"));
    EXPECT_TRUE(link.write_SO()) << "once the line drains, frames go out again";
}

}  // namespace
