// Automatic reconnect over real pseudo-terminals that come and go: it keeps
// trying, quietly and less often, until the device is back or the operator
// disconnects, and says once that it looks and once that it is back.
#include "console/auto_reconnect.h"

#include "console/console.h"
#include "support/pty.h"
#include "support/recorders.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace snake;
using namespace snake::testing;

namespace {

// A USB adapter with a serial number whose device node comes and goes. It
// stays listed while it is away (as a udev race or a loose cable leaves it),
// under its own name: a link in a folder of the test's, as udev makes
// /dev/serial/by-id links, so that no other program's pseudo-terminal can
// take over the name while it is away.
class FlappingDevice {
public:
    FlappingDevice() : path_(folder_.filePath(QStringLiteral("ttyFLAP0"))) { toggle(); }
    std::vector<PortInfo> list() const {
        PortInfo port;
        port.name = path_.section(u'/', -1);
        port.path = path_;
        port.serial_number = QStringLiteral("FLAP0001");
        return {port};
    }
    bool present() const { return peer_ != nullptr; }
    void toggle() {
        if (peer_) {
            QFile::remove(path_);
            peer_.reset();  // unplugged
        } else {
            peer_ = std::make_unique<PtyPeer>();
            QFile::link(peer_->path(), path_);
        }
    }
    PtyPeer* peer() const { return peer_.get(); }
    const QString& path() const { return path_; }

private:
    QTemporaryDir folder_;
    std::unique_ptr<PtyPeer> peer_;
    QString path_;
};

class AutoReconnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        console.set_log_window(&window);
        reconnect.set_enabled(true);
        ASSERT_TRUE(console.connect_port());
    }
    int lines_starting(const QString& start) const {
        return static_cast<int>(std::count_if(window.lines.begin(), window.lines.end(),
                                              [&](const QString& line) { return line.startsWith(start); }));
    }

    FlappingDevice device;
    MessageRecorder recorder;
    RecordingLogWindow window;
    Console console{device.path()};
    AutoReconnect reconnect{console, [this] { return device.list(); }};
};

TEST_F(AutoReconnectTest, KeepsTryingThroughAFlappingDeviceUntilItIsBack) {
    QTimer flap;
    QObject::connect(&flap, &QTimer::timeout, [this] { device.toggle(); });
    flap.start(100);
    QTest::qWait(1500);
    flap.stop();
    if (!device.present()) device.toggle();  // plugged in for good

    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return !console.disconnected() && console.link().device_path() == device.path(); },
        3 * AutoReconnect::kLongestPauseMs));
    EXPECT_FALSE(reconnect.watching());
    EXPECT_TRUE(console.link().write_SO());
    EXPECT_EQ(device.peer()->received(), QByteArray("SO\r"));

    // Every time it went away the operator was told once, and the log said
    // once that it looks and once that it is back; failed opens said nothing.
    const int gone = static_cast<int>(recorder.messages.size());
    EXPECT_GE(gone, 1);
    for (const QString& message : recorder.messages)
        EXPECT_TRUE(message.contains("went away")) << message.toStdString();
    EXPECT_EQ(lines_starting("Looking for "), gone);
    EXPECT_EQ(lines_starting("Reconnected to "), gone);
    EXPECT_EQ(window.lines.last(), QStringLiteral("Reconnected to ") + device.path());
}

TEST_F(AutoReconnectTest, PauseGrowsWhileTheListedDeviceCannotBeOpenedAndDisconnectEndsTheSearch) {
    device.toggle();  // gone, still listed
    ASSERT_TRUE(QTest::qWaitFor([this] { return console.disconnected(); }, 3000));
    EXPECT_TRUE(reconnect.watching());
    int longest = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            longest = std::max(longest, reconnect.pause_ms());
            return reconnect.pause_ms() >= 4 * AutoReconnect::kFirstPauseMs;
        },
        5000));
    EXPECT_LE(longest, AutoReconnect::kLongestPauseMs);
    EXPECT_EQ(recorder.messages.size(), 1) << "only that it went away";

    console.disconnect_port();  // the operator gives up
    EXPECT_FALSE(reconnect.watching());
    device.toggle();  // back, but not wanted any more
    QTest::qWait(AutoReconnect::kFirstPauseMs * 3);
    EXPECT_TRUE(console.disconnected());
    EXPECT_EQ(lines_starting("Reconnected to "), 0);
}

}  // namespace
