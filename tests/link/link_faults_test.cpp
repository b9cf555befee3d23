// Port faults: failed open, a port held elsewhere, short and failed writes,
// failed reads, no timer, and closing.
#include "link/csnake.h"
#include "support/fake_serial_device.h"
#include "support/line_wait.h"
#include "support/port_holder.h"
#include "support/pty.h"
#include "support/recorders.h"

#include <QSerialPort>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace snake;
using namespace snake::testing;

namespace {

// Puts a CSnake link through port faults and checks what each call returns and which messages and
// details the operator gets. A test builds the link over a pseudo-terminal, over a path that
// cannot be opened, or over a FakeSerialDevice whose fields bring about the fault, then compares
// the texts a MessageRecorder collected. Where the whole list is compared, an extra or repeated
// message fails the test as much as a missing one. The link takes ownership of a fake device while
// the test keeps the raw pointer to steer it, so that pointer is good only while the link lives.
TEST(LinkFaults, FailedOpenNamesTheDeviceAndLaterCommandsSayItIsNotOpen) {
    MessageRecorder recorder;
    CSnake link(QStringLiteral("/dev/no-such-snake-port"));
    // An empty list keeps the result independent of the ports plugged into the machine that runs
    // the test.
    link.set_port_lister([] { return std::vector<PortInfo>{}; });
    EXPECT_FALSE(link.open_port());
    // This must be an ASSERT: the next lines index the first message and its details, which an
    // empty list does not have.
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_TRUE(recorder.messages[0].startsWith("/dev/no-such-snake-port does not exist"))
        << recorder.messages[0].toStdString();
    EXPECT_LE(recorder.messages[0].count(u'\n'), 1) << "one or two short lines";
    EXPECT_TRUE(recorder.details[0].contains(QString::fromLocal8Bit(strerror(ENOENT))))
        << "the system's text is in the details";
    EXPECT_STREQ(link.message(), strerror(ENOENT));

    // It never opened: no command says it went away, and none waits.
    const QString not_open =
        QStringLiteral("/dev/no-such-snake-port is not open. Press \"Connect\" to open it.");
    EXPECT_FALSE(link.write_SO());
    EXPECT_FALSE(link.write_FE());
    // The choice to await replies holds although the FE frame itself was refused.
    EXPECT_TRUE(link.awaits_replies());
    // The same refusal is worded for its reader: in the Terminal context the sentence about the
    // "Connect" button is gone.
    link.set_advice_context(AdviceContext::Terminal);
    EXPECT_FALSE(link.write_SC());
    // mid(1) skips the message of the failed open, checked above. Three refused commands leave
    // exactly three messages, one each.
    EXPECT_EQ(recorder.messages.mid(1),
              (QStringList{not_open, not_open, QStringLiteral("/dev/no-such-snake-port is not open.")}));
}

TEST(LinkFaults, ClosePortKeepsAwaitAndLaterWritesSayItIsNotOpen) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    MessageRecorder recorder;
    CSnake link(peer.path());
    ASSERT_TRUE(link.open_port());
    link.set_awaiting_replies(true);
    EXPECT_TRUE(link.close_port());
    EXPECT_TRUE(link.awaits_replies()) << "feedback is the operator's choice, not the port's";
    EXPECT_FALSE(link.write_SO());
    EXPECT_FALSE(link.awaited_reply()) << "nothing can answer a closed port";
    EXPECT_EQ(recorder.messages,
              QStringList{QStringLiteral("%1 is not open. Press \"Connect\" to open it.").arg(peer.path())});
    EXPECT_TRUE(link.open_port()) << "the port can be opened again after closing";
    // The peer only listens here, so a command that awaited a reply would end in a time-out.
    link.set_awaiting_replies(false);
    EXPECT_TRUE(link.write_SO());
    // The exact match also shows that the SO refused while the port was closed was not kept: it
    // would have made this "SO\rSO\r".
    EXPECT_EQ(peer.received(), QByteArray("SO\r"));
}

TEST(LinkFaults, PortHeldByAnotherProcessIsBusyNotAPermissionProblem) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    // The holder must stay in scope until open_port() has been tried, since its hold on the device
    // is what makes the port busy.
    const PortHolder holder(peer.path());
    ASSERT_TRUE(holder.holding());
    MessageRecorder recorder;
    CSnake link(peer.path());
    EXPECT_FALSE(link.open_port());
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_TRUE(
        recorder.messages[0].startsWith(QStringLiteral("Another program holds %1 open").arg(peer.path())))
        << recorder.messages[0].toStdString();
    EXPECT_TRUE(recorder.details[0].contains(QString::fromLocal8Bit(strerror(EBUSY))))
        << "the system's text, not Qt's, in the details";
}

TEST(LinkFaults, OpenFailureAdviceFitsTheDeviceAndWhereItIsRead) {
    PortInfo adapter;
    adapter.name = "ttyUSB1";
    // Deliberately not the device that fails, which is /dev/ttyUSB0. When the detail names
    // ttyUSB1, it can only have come from this list.
    adapter.path = "/dev/ttyUSB1";
    adapter.description = "FT232R USB UART";
    const std::vector<PortInfo> ports{adapter};
    const DeviceAccess dialout{.owner = "root", .group = "dialout", .mode = 0660};
    const DeviceAccess root_only{.owner = "root", .group = "root", .mode = 0600};
    // Octal 0640 lets the owner read and write but the group only read. Joining dialout would not
    // help, so the advice must not say "Join", unlike for 0660.
    const DeviceAccess group_cannot_write{.owner = "root", .group = "dialout", .mode = 0640};
    struct Case {
        const char* name;
        OpenFailure failure;
        DeviceAccess access;
        AdviceContext context;
        QString text_has;
        QString text_lacks;
        QString detail_has;
    } cases[] = {
        {"missing, ports listed",
         OpenFailure::NotFound,
         {},
         AdviceContext::Windows,
         "Connect",
         "",
         "/dev/ttyUSB1"},
        {"missing, headless",
         OpenFailure::NotFound,
         {},
         AdviceContext::Terminal,
         "--port",
         "Connect",
         "/dev/ttyUSB1"},
        {"group dialout may open it", OpenFailure::PermissionDenied, dialout, AdviceContext::Windows,
         "group \"dialout\"", "administrator", "adduser $USER dialout"},
        {"only root may open it", OpenFailure::PermissionDenied, root_only, AdviceContext::Windows,
         "only root", "Join", "udev"},
        {"the group may only read", OpenFailure::PermissionDenied, group_cannot_write, AdviceContext::Windows,
         "mode 640", "Join", "udev"},
        {"busy, windows",
         OpenFailure::Busy,
         {},
         AdviceContext::Windows,
         "press \"Connect\"",
         "",
         "Device busy"},
        {"busy, headless",
         OpenFailure::Busy,
         {},
         AdviceContext::Terminal,
         "start again",
         "Connect",
         "Device busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OpenAdvice advice =
            open_failure_advice(c.failure, "/dev/ttyUSB0", "Device busy", ports, c.access, c.context);
        EXPECT_TRUE(advice.text.contains("/dev/ttyUSB0"))
            << "names the device: " << advice.text.toStdString();
        EXPECT_LE(advice.text.count(u'\n'), 1) << advice.text.toStdString();
        EXPECT_TRUE(advice.text.contains(c.text_has)) << advice.text.toStdString();
        // QString::contains() finds an empty string in every text, so a row with nothing to
        // exclude has to skip this check.
        if (!c.text_lacks.isEmpty()) {
            EXPECT_FALSE(advice.text.contains(c.text_lacks)) << advice.text.toStdString();
        }
        EXPECT_TRUE(advice.detail.contains(c.detail_has)) << advice.detail.toStdString();
        EXPECT_TRUE(advice.detail.contains("Device busy")) << "the system's text stays in the details";
    }
}

TEST(LinkFaults, RefusedLineSettingsReportAndLeaveThePortOpen) {
    auto* device = new FakeSerialDevice;
    device->line_ok = false;
    MessageRecorder recorder;
    CSnake link(QStringLiteral("fake"), std::unique_ptr<SerialDevice>(device));
    EXPECT_FALSE(link.open_port());
    // A false return from open_port() does not mean the port is closed: refused settings are
    // reported, but the device stays open.
    EXPECT_TRUE(device->is_open());
    EXPECT_EQ(recorder.messages, QStringList{"Invalid argument"});
}

TEST(LinkFaults, ShortAndFailedWrites) {
    auto* device = new FakeSerialDevice;
    MessageRecorder recorder;
    CSnake link(QStringLiteral("fake"), std::unique_ptr<SerialDevice>(device));

    // The frame is "SW0103e8" and a CR, 9 bytes, as 1000 is 03e8 in hex. The device takes 5, so
    // the write is short and transferred() tells how far it got.
    device->write_limit = 5;
    EXPECT_FALSE(link.write_SW(1, 1000));
    EXPECT_EQ(link.transferred(), 5u);
    // Takes the limit out of play, so that the second failure comes from fail_writes alone.
    device->write_limit = -1;
    device->fail_writes = true;
    EXPECT_FALSE(link.write_SO());
    // A short write has no system error to quote and gets a fixed text; a failed one gets the
    // system's.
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
    // The device fails after 50 ms, well inside the 500 ms a byte may take, so the wait ends with
    // the device's error and not with a time-out.
    EXPECT_FALSE(finish(link, [&link] { return link.read_reply(); }));
    EXPECT_EQ(recorder.messages, QStringList{"Input/output error"});
    EXPECT_EQ(link.reply(), "NE");
}

TEST(LinkFaults, EveryWrittenCommandTellsHowItEnded) {
    // Each row runs in a fixed order: "before" prepares the device, SO is written, "meanwhile"
    // disturbs the wait, then the link settles.
    struct Case {
        const char* name;
        bool awaiting;
        std::function<void(FakeSerialDevice&, CSnake&)> meanwhile;  // after the write
        std::function<void(FakeSerialDevice&)> before;
        CommandEnd end;
    } cases[] = {
        {"no reply awaited", false, {}, {}, CommandEnd::Sent},
        {"its reply came", true, {}, [](FakeSerialDevice& d) { d.pending = "ok\r"; }, CommandEnd::Answered},
        {"a short write", false, {}, [](FakeSerialDevice& d) { d.write_limit = 2; }, CommandEnd::Failed},
        {"no reply in time", true, {}, {}, CommandEnd::Failed},
        {"the device went away",
         true,
         [](FakeSerialDevice& d, CSnake&) { d.vanish(); },
         {},
         CommandEnd::Closed},
        {"Disconnect", true, [](FakeSerialDevice&, CSnake& l) { l.close_port(); }, {}, CommandEnd::Closed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* device = new FakeSerialDevice;
        CSnake link(QStringLiteral("fake"), std::unique_ptr<SerialDevice>(device));
        MessageRecorder recorder;
        link.set_awaiting_replies(c.awaiting);
        // Rows leave unused hooks empty, and calling an empty std::function throws.
        if (c.before) c.before(*device);
        QList<CommandEnd> ends;
        link.set_end_listener([&ends](const CommandTag&, CommandEnd end) { ends << end; });
        // The result is ignored because some rows make the write itself fail; the end listener is
        // what is judged.
        link.write_SO();
        if (c.meanwhile) c.meanwhile(*device, link);
        ASSERT_TRUE(settle(link));
        // One element exactly: a command ends once, so a closed port must not be followed by a
        // time-out for the same command.
        EXPECT_EQ(ends, QList<CommandEnd>{c.end});
    }
}

TEST(LinkFaults, NoTimerAvailableReportsFailTimer) {
    // A thread without an event loop cannot run timers: the wait must say so
    // rather than block or spin.
    auto* device = new FakeSerialDevice;
    CSnake link(QStringLiteral("fake"), std::unique_ptr<SerialDevice>(device));
    MessageRecorder recorder;
    // Gives the last check something to catch: "kept" must not turn up as the text of the wait
    // that fails.
    device->pending = "kept\r";
    ASSERT_TRUE(link.read_reply());
    // Starts as true so that false can only have come from the thread.
    bool result = true;
    std::thread plain([&] { result = link.read_reply(); });
    // Joining first makes it sound to read the result and the link here without a lock; the two
    // threads never use the link at the same time.
    plain.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(recorder.messages, QStringList{"FAIL -- TIMER"});
    EXPECT_EQ(link.reply(), "") << "no reply came for it";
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
    // The cap ends the loop if no failure is ever reported; the check on the messages then fails
    // instead of the test hanging.
    while (recorder.messages.isEmpty() && sent < 100000) {
        link.write_SW(3, 1500);
        ++sent;
    }
    EXPECT_EQ(recorder.messages, QStringList{"ERROR writing to socket"});
    // A whole frame is "SW0305dc" and a CR, 9 bytes, as 1500 is 05dc in hex. Fewer than 9 means
    // the last one was cut.
    EXPECT_LT(link.transferred(), 9u);
    // Reading here also empties the line, which makes the room that the final SO needs.
    const QByteArray drained = peer.received(1000);
    // Only the start is compared, because how many frames fit depends on the size of the
    // terminal's buffer.
    EXPECT_TRUE(drained.startsWith("SW0305dc\rSW0305dc\r"));
    EXPECT_TRUE(link.write_SO()) << "once the line drains, frames go out again";
}

}  // namespace
