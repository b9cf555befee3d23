// A line that misbehaves: the device goes away (idle, during a reply wait,
// during a gait), a flood of bytes nobody asked for, replies holding control
// characters.
#include "support/console_windows.h"
#include "support/event_loop.h"
#include "support/pty.h"
#include "support/recorders.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>

using namespace snake;
using namespace snake::testing;

namespace {

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Answers every frame the console sends with the frame and " OK", as the
// controller does after "FE", while alive.
class Responder {
public:
    explicit Responder(PtyPeer& peer) : peer_(peer) {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            pending_ += peer_.received(0);
            for (qsizetype cr; (cr = pending_.indexOf('\r')) >= 0; pending_.remove(0, cr + 1))
                peer_.send(pending_.left(cr) + " OK\r");
        });
        poll_.start(2);
    }

private:
    PtyPeer& peer_;
    QByteArray pending_;
    QTimer poll_;
};

class DeviceGoesAway : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer->ok());
        windows.form1.Button1->click();
        ASSERT_FALSE(windows.console.disconnected());
    }
    // One message naming the device, the port closed, the window back at
    // "Connect", the three timers off, and no CPU spent afterwards.
    void expect_connection_ended() {
        const QString gone = QStringLiteral("The device %1 went away").arg(path);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.messages.isEmpty(); }, 3000));
        QTest::qWait(100);
        ASSERT_EQ(recorder.messages.size(), 1) << recorder.messages.join(u'|').toStdString();
        EXPECT_TRUE(recorder.messages[0].startsWith(gone)) << recorder.messages[0].toStdString();
        EXPECT_TRUE(windows.console.disconnected());
        EXPECT_EQ(windows.form1.Button1->text(), "Connect");
        for (QPushButton* b : windows.form1.command_buttons()) EXPECT_FALSE(b->isEnabled());
        for (TickTimer* t :
             {&windows.console.wave_timer(), &windows.console.script_timer(), &windows.console.sine_timer()})
            EXPECT_FALSE(t->is_on());
        const double cpu_before = cpu_seconds();
        QTest::qWait(1000);
        EXPECT_LT(cpu_seconds() - cpu_before, 0.05) << "no spinning on a vanished device";
    }
    // "Connect" works again, on a new far end.
    void expect_connect_works_again() {
        PtyPeer fresh;
        ASSERT_TRUE(fresh.ok());
        windows.console.link().set_port_name(fresh.path());
        recorder.messages.clear();
        // Feedback outlives the connection: "FE" goes out again first.
        const bool feedback = windows.console.feedback();
        if (feedback) fresh.send_later("FE OK\r", 50);
        windows.form1.Button1->click();
        ASSERT_TRUE(windows.settle());
        EXPECT_FALSE(windows.console.disconnected());
        if (feedback) fresh.send_later("SO OK\r", 50);
        windows.form1.SOBut->click();
        ASSERT_TRUE(windows.settle());
        EXPECT_EQ(fresh.received(), QByteArray(feedback ? "FE\rSO\r" : "SO\r"));
        EXPECT_TRUE(recorder.messages.isEmpty());
    }

    std::unique_ptr<PtyPeer> peer = std::make_unique<PtyPeer>();
    QString path = peer->path();
    MessageRecorder recorder;
    ConsoleWindows windows{path};
};

TEST_F(DeviceGoesAway, WhileIdle) {
    peer->vanish();
    expect_connection_ended();
    expect_connect_works_again();
}

TEST_F(DeviceGoesAway, DuringAReplyWait) {
    QTimer::singleShot(100, [this] { peer->vanish(); });
    QElapsedTimer clock;
    clock.start();
    windows.form1.FEBut->click();  // awaits the reply that never comes
    ASSERT_TRUE(run_until([this] { return windows.console.disconnected(); }, 2000));
    EXPECT_LT(clock.elapsed(), 450) << "the wait ends when the device goes, not at its time-out";
    expect_connection_ended();
    expect_connect_works_again();
}

TEST_F(DeviceGoesAway, DuringTheDrGait) {
    windows.form1.DR_but->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return windows.console.gait_tick() >= 2; }, 3000));
    peer->vanish();
    expect_connection_ended();
}

TEST(UnsolicitedInput, FloodKeepsMemoryFlatAndTheNextReplyIsItsCommands) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    MessageRecorder recorder;
    ConsoleWindows windows(peer.path());
    windows.form1.Button1->click();
    QTest::qWait(50);
    const long before_kb = resident_kb();

    // 32 MB that nobody asked for, from the far end's own thread.
    constexpr int kChunks = 512;
    std::atomic<bool> done{false};
    QElapsedTimer flood_clock;
    flood_clock.start();
    std::thread flood([&] {
        const std::string chunk(64 * 1024, 'z');
        for (int i = 0; i < kChunks; ++i)
            peer.send(i % 7 == 0 ? std::string(chunk).append("stale\r") : chunk);
        done = true;
    });
    // A real event loop, woken by every arrival (QTest::qWaitFor would sleep
    // between its looks and throttle the line).
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (done || flood_clock.elapsed() > 60'000) loop.quit();
    });
    look.start(20);
    loop.exec();
    const bool drained = done.load();
    if (!drained) peer.vanish();  // ends the far end's blocked write
    flood.join();
    ASSERT_TRUE(drained) << "the console must keep draining the line";
    QTest::qWait(100);
    const long after_kb = resident_kb();
    EXPECT_LT(after_kb - before_kb, 4 * 1024) << "kB more after 32 MB of input";

    Responder controller(peer);
    windows.form1.FEBut->click();
    windows.form1.SCBut->click();
    ASSERT_TRUE(windows.settle());
    EXPECT_EQ(windows.form1.Memo1->toPlainText().split(u'\n').mid(1), (QStringList{"FE OK", "SC", "SC OK"}));
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST(ReplyText, ControlCharactersShowVisiblyOnTheRepliesOwnLine) {
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    MessageRecorder recorder;
    ConsoleWindows windows(peer.path());
    windows.form1.Button1->click();
    const struct {
        QByteArray reply;
        const char* shown;
    } cases[] = {
        {QByteArray("ok\nSW0905dc\r"), "ok\\x0aSW0905dc"},
        {QByteArray("a\0b\r", 4), "a\\x00b"},
        {QByteArray("t\tz\x7f\x1b\r"), "t\\x09z\\x7f\\x1b"},
        {QByteArray("gr\xfc\xdf\r"), "gr\u00fc\u00df"},  // Latin-1, as before
    };
    QByteArray answer = "FE OK\r";
    QTimer controller;
    QObject::connect(&controller, &QTimer::timeout, [&] {
        if (!peer.received(0).isEmpty()) peer.send(answer);
    });
    controller.start(2);
    windows.form1.FEBut->click();
    ASSERT_TRUE(windows.settle());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        answer = c.reply;
        windows.form1.Memo1->clear();
        windows.form1.SOBut->click();
        ASSERT_TRUE(windows.settle());
        EXPECT_EQ(windows.form1.Memo1->toPlainText().split(u'\n'),
                  (QStringList{"SO", QString::fromUtf8(c.shown)}));
    }
    EXPECT_TRUE(recorder.messages.isEmpty());
}

}  // namespace
