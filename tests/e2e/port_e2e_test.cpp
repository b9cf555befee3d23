// Choosing the port by name, the advice a failed open comes with, reconnecting
// by itself when the device is back, and the recording of the line.
#include "console/auto_reconnect.h"
#include "gait/wave_gait.h"
#include "sim/pty_controller.h"
#include "support/console_windows.h"
#include "support/pty.h"
#include "support/recorders.h"
#include "ui/console_menu.h"
#include "ui/port_chooser.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace snake;
using namespace snake::testing;

namespace {

// Settings go to a folder of the test's own, never the user's.
class PrivateSettings {
public:
    // The order matters: the default format makes a plain QSettings() use INI files, the path
    // sends those files to the temporary folder, and only then is a QSettings object made. A path
    // set later does not reach objects that already exist, so a test builds this before anything
    // that reads or writes settings. Both calls act on the whole process and are not undone at the
    // end of the test.
    PrivateSettings() {
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
        QSettings().clear();
    }

private:
    // Deletes the folder with its settings files when the object goes, so it has to outlive the
    // code under test.
    QTemporaryDir dir_;
};

// A port as the system lists it: a path and, where known, a description.
PortInfo plain_port(const QString& path, const QString& description = {}) {
    // The name is the part after the last slash: "/dev/ttyS0" gives "ttyS0", and a pseudo terminal
    // such as "/dev/pts/7" gives just "7".
    PortInfo port;
    port.name = path.section(u'/', -1);
    port.path = path;
    port.description = description;
    return port;
}

// Two ports made here differ only in path and serial number, so the serial is what tells one
// adapter from another of the same kind.
PortInfo usb_port(const QString& path, const QString& serial) {
    PortInfo port;
    port.name = path.section(u'/', -1);
    port.path = path;
    port.description = QStringLiteral("FT232R USB UART");
    port.manufacturer = QStringLiteral("FTDI");
    port.serial_number = serial;
    // The chooser shows both ids as four hex digits with leading zeros, here "0403:6001".
    port.vendor_id = 0x0403;
    port.product_id = 0x6001;
    return port;
}

// The lister reads the plugged vector by reference, so changing the vector plays the part of
// plugging a device in. The test checks the columns of a row, the mark and selection on the port
// in use, the refresh while the chooser is open, and the typed device that overrides the
// selection.
TEST(PortChooser, ListsWhatIdentifiesEachDeviceMarksTheOneInUseAndFollowsPlugging) {
    std::vector<PortInfo> plugged = {usb_port(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("A50285BI")),
                                     plain_port(QStringLiteral("/dev/ttyS0"))};
    // The port in use is given by its short name while the list holds full paths, so the mark and
    // the preselection also show that the two forms are matched.
    PortChooser chooser([&] { return plugged; }, QStringLiteral("ttyUSB0"), true);
    ASSERT_EQ(chooser.table->rowCount(), 2);
    const QStringList first = {chooser.table->item(0, 0)->text(), chooser.table->item(0, 1)->text(),
                               chooser.table->item(0, 2)->text(), chooser.table->item(0, 3)->text(),
                               chooser.table->item(0, 4)->text(), chooser.table->item(0, 5)->text()};
    EXPECT_EQ(first, (QStringList{"●", "/dev/ttyUSB0", "FT232R USB UART", "FTDI", "0403:6001", "A50285BI"}));
    EXPECT_EQ(chooser.table->item(1, 0)->text(), QString()) << "only the port in use is marked";
    EXPECT_EQ(chooser.chosen_path(), QStringLiteral("/dev/ttyUSB0")) << "the port in use is preselected";
    EXPECT_TRUE(chooser.reconnect_automatically());

    // A second adapter is plugged in: it shows without reopening, and the
    // selection stays on its device.
    plugged.insert(plugged.begin() + 1, usb_port(QStringLiteral("/dev/ttyUSB1"), QStringLiteral("B1")));
    // The chooser looks again on its own timer; three intervals leave room for a slow machine. The
    // new port went in between the other two, so the row that used to be second moves down.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return chooser.table->rowCount() == 3; }, 3 * PortChooser::kRefreshIntervalMs));
    EXPECT_EQ(chooser.table->item(1, 1)->text(), QStringLiteral("/dev/ttyUSB1"));
    EXPECT_EQ(chooser.chosen_path(), QStringLiteral("/dev/ttyUSB0"));

    // The short form is completed with "/dev/", just as a typed full path would read.
    chooser.other_device->setText(QStringLiteral("pts/7"));
    EXPECT_EQ(chooser.chosen_path(), QStringLiteral("/dev/pts/7")) << "a device typed in wins";
}

// Moves a live connection from one pseudo terminal to another through the menu, and tells by the
// bytes each far end receives which port is really in use.
TEST(PortMenu, ChosenPortIsUsedRememberedAndReconnectedTo) {
    // Comes first because choosing a port stores it in QSettings.
    PrivateSettings settings;
    PtyPeer first, second;
    ASSERT_TRUE(first.ok() && second.ok());
    MessageRecorder recorder;
    ConsoleWindows windows(first.path());
    AutoReconnect reconnect(windows.console);
    // Only the second port is listed, so row 0 in the chooser below is sure to be the one to
    // switch to.
    const std::vector<PortInfo> listed = {plain_port(second.path())};
    ConsoleMenu menu(windows.form1, windows.station, reconnect, [&] { return listed; });
    windows.form1.Button1->click();
    windows.form1.SOBut->click();
    EXPECT_EQ(first.received(), QByteArray("SO\r"));

    // Takes the place of showing the dialog and waiting for a user: it picks the row and accepts,
    // and choose_port carries on with the result.
    menu.run_chooser = [](PortChooser& chooser) {
        chooser.table->selectRow(0);
        chooser.accept();
    };
    menu.choose_port();
    EXPECT_EQ(QSettings().value(QLatin1String(ConsoleMenu::kPortKey)).toString(), second.path());
    EXPECT_FALSE(windows.console.disconnected()) << "connected again, on the chosen port";
    windows.form1.SOBut->click();
    EXPECT_EQ(second.received(), QByteArray("SO\r"));
    // The earlier read already took the first "SO", so anything found within these 100 ms would
    // have been sent after the switch.
    EXPECT_EQ(first.received(100), QByteArray());
    EXPECT_TRUE(recorder.messages.isEmpty());
}

struct OpenCase {
    const char* name;
    QString port;
    QString text;    // a piece of the box's main text: the device and the remedy
    QString detail;  // a piece of the detail text
};

// Each case opens a port that must fail and compares pieces of the message box. The main text has
// to start with the device and the remedy, while the detail may hold its piece anywhere.
TEST(OpenFailure, TheBoxNamesTheDeviceAndRemedyAndItsDetailKeepsTheSystemText) {
    MessageRecorder recorder;
    // This file exists only on some kernels, so the permission case is added only where it is
    // found.
    const QString sysfs = QStringLiteral("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
    std::vector<OpenCase> cases = {
        {"no such device", QStringLiteral("/dev/ttyUSB97"),
         QStringLiteral("/dev/ttyUSB97 does not exist.\nChoose a port: right click on \"Connect\""),
         QStringLiteral("The serial ports of this machine are:\n  /dev/ttyACM0  Arduino Uno")},
    };
    // A root-owned file that no group may write stands in for a port that
    // joining dialout would not open.
    if (QFile::exists(sysfs) && ::access(QFile::encodeName(sysfs).constData(), F_OK) == 0)
        cases.push_back({"permission denied, no group may open it", sysfs,
                         QStringLiteral("You may not open %1: only root may").arg(sysfs),
                         QString::fromLocal8Bit(strerror(EACCES))});
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder is shared by the cases; without clearing, the second would find two
        // messages and compare the first case's text.
        recorder.messages.clear();
        recorder.details.clear();
        CSnake link(c.port);
        const PortInfo arduino = plain_port(QStringLiteral("/dev/ttyACM0"), QStringLiteral("Arduino Uno"));
        // The link lists this made-up port instead of the machine's own, so the detail text
        // expected in the first case is the same on every machine.
        link.set_port_lister([&] { return std::vector<PortInfo>{arduino}; });
        EXPECT_FALSE(link.open_port());
        ASSERT_EQ(recorder.messages.size(), 1);
        EXPECT_TRUE(recorder.messages[0].startsWith(c.text)) << recorder.messages[0].toStdString();
        // Neither failure would be cured by joining the group, so the box must not suggest it.
        EXPECT_FALSE(recorder.messages[0].contains("dialout group")) << recorder.messages[0].toStdString();
        EXPECT_TRUE(recorder.details[0].contains(c.detail)) << recorder.details[0].toStdString();
    }
}

// The device is known again by its USB identity, not by its path: the same serial number comes
// back on a new pseudo terminal and the console has to open that one without a click.
TEST(AutoReconnect, TheSameDeviceBackUnderAnotherNameIsOpenedAgainAndTheLogSaysSo) {
    PtyPeer before;
    ASSERT_TRUE(before.ok());
    MessageRecorder recorder;
    ConsoleWindows windows(before.path());
    // Passed by reference to the lister, so the test unplugs and plugs in by changing this vector.
    std::vector<PortInfo> listed = {usb_port(before.path(), QStringLiteral("A50285BI"))};
    AutoReconnect reconnect(windows.console, [&] { return listed; });
    reconnect.set_enabled(true);
    windows.form1.Button1->click();

    // Emptied before the far end vanishes, so that a look at the ports in between cannot find the
    // old entry still listed.
    listed.clear();
    before.vanish();  // unplugged
    ASSERT_TRUE(QTest::qWaitFor([&] { return windows.console.disconnected(); }, 3000));
    EXPECT_TRUE(reconnect.watching());

    PtyPeer after;  // plugged in again, as another device node
    ASSERT_TRUE(after.ok());
    // Put ahead of the right device, so taking simply the first port in the list would fail the
    // test.
    listed = {plain_port(QStringLiteral("/dev/ttyS9")),  // not this one
              usb_port(after.path(), QStringLiteral("A50285BI"))};
    ASSERT_TRUE(QTest::qWaitFor([&] { return !windows.console.disconnected(); }, 3000));
    EXPECT_EQ(windows.form1.Button1->text(), QStringLiteral("Disconnect"));
    EXPECT_TRUE(
        windows.form1.Memo1->toPlainText().endsWith(QStringLiteral("Reconnected to ") + after.path()));
    // The button text and the log could be right with the wrong port open; a frame arriving at the
    // new far end settles it.
    windows.form1.SOBut->click();
    EXPECT_EQ(after.received(), QByteArray("SO\r"));
    EXPECT_EQ(recorder.messages.size(), 1) << "only the one that it went away";
}

// Runs a short session against the simulated controller, then reads the recording back and splits
// each line into time, direction and text. The frames come by different ways, the feedback
// command, the wave gait's servo preparation and its tick 0, and all have to appear, each followed
// by its reply.
TEST(LineRecording, EveryFrameAndReplyWithTimesIncludingThoseSentOutsideDispatch) {
    sim::PtyController controller;
    std::string error;
    ASSERT_TRUE(controller.start(&error)) << error;
    MessageRecorder recorder;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("line.log"));
    {
        Console console(QString::fromStdString(controller.device_path()));
        QString why;
        // Started before the port is opened, so the first frame is already recorded.
        ASSERT_TRUE(console.recording().start(path, console.link().device_path(), &why)) << why.toStdString();
        console.connect_port();
        console.toggle_feedback();  // FE: sent around dispatch
        WaveGait gait(console);
        gait.start(WaveMode::Dr);           // the servo preparation: straight on the link
        console.wave_timer().switch_off();  // no tick after tick 0
        // Waits for the outstanding replies; stopping the recording earlier could cut off the last
        // ones.
        ASSERT_TRUE(settle(console.link()));
        gait.stop();
        console.recording().stop();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.takeFirst().startsWith(QStringLiteral("# recording of ")));
    // Whole seconds, a point, exactly six digits of microseconds, then ">" for sent or "<" for
    // received, and the text.
    static const QRegularExpression shape(QStringLiteral(R"(^(\d+)\.(\d{6}) ([<>]) (.*)$)"));
    QStringList traffic;
    double last = 0;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = shape.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const double when = (m.captured(1) + u'.' + m.captured(2)).toDouble();
        // Equal times are allowed, since two entries may fall within the same microsecond.
        EXPECT_GE(when, last) << "times only go forward";
        last = when;
        traffic << m.captured(3) + u' ' + m.captured(4);
    }
    // The digits after SW are the channel and the width in hex: "SW0103e8" is channel 1 at 0x03e8
    // = 1000, and the widths of channels 0 and 2 are 500 and 2000.
    EXPECT_EQ(traffic,
              (QStringList{"> FE", "< FE OK", "> SO", "< SO OK", "> SE00", "< SE00 OK", "> SE01", "< SE01 OK",
                           "> SE02", "< SE02 OK", "> SC", "< SC OK", "> SW0001f4", "< SW0001f4 OK",
                           "> SW0103e8", "< SW0103e8 OK", "> SW0207d0", "< SW0207d0 OK"}));
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST(LineRecording, BytesThatAreNotPrintableAreShownEscapedWithTheirHex) {
    // 12,345,678,901 microseconds are 12345 seconds and 678901 microseconds. The length 6 is given
    // because the text ends in a zero byte, at which a plain C string would stop one byte short.
    // Newline and zero byte are escaped, and the hex of all six bytes follows in brackets.
    EXPECT_EQ(LineRecording::format_line(
                  LineRecording::Clock::time_point(std::chrono::microseconds(12'345'678'901)),
                  LineDirection::Received, std::string_view("ok\nSW\0", 6)),
              "12345.678901 < ok\\x0aSW\\x00   [6f 6b 0a 53 57 00]");
    // The fraction is padded to six digits, so 7 microseconds read 0.000007. A text that is all
    // printable gets no hex part.
    EXPECT_EQ(LineRecording::format_line(LineRecording::Clock::time_point(std::chrono::microseconds(7)),
                                         LineDirection::Sent, "SW0305dc"),
              "0.000007 > SW0305dc");
}

}  // namespace
