#include "gait/wave_gait.h"
#include "link_fixture.h"

#include <QTest>
#include <QTimer>
#include <array>
#include <cstdint>
#include <limits>

namespace snake::testing {
namespace {

struct WidthRow {
    int r;
    std::array<int, 3> dr;
    std::array<int, 3> pa;
};

// Every width the two gaits send, by tick mod 10.
constexpr WidthRow kRows[] = {
    {0, {500, 1000, 2000}, {1083, 1500, 1916}},  {1, {700, 1200, 2200}, {1216, 1700, 2005}},
    {2, {900, 1400, 2400}, {1394, 1855, 2050}},  {3, {1100, 1600, 2400}, {1605, 1966, 2050}},
    {4, {1300, 1800, 2200}, {1783, 2033, 2005}}, {5, {1500, 2000, 2000}, {1916, 2055, 1916}},
    {6, {1700, 2200, 1800}, {2005, 2033, 1783}}, {7, {1900, 2400, 1600}, {2050, 1966, 1605}},
    {8, {2100, 2400, 1400}, {2050, 1855, 1394}}, {9, {2300, 2200, 1200}, {2005, 1700, 1216}},
};

QByteArray dr_row(int r) { return sw_frames({kRows[r].dr[0], kRows[r].dr[1], kRows[r].dr[2]}); }
QByteArray pa_row(int r) { return sw_frames({kRows[r].pa[0], kRows[r].pa[1], kRows[r].pa[2]}); }

class WaveGaitTest : public LinkFixture {
protected:
    QTimer timer1;
    WaveGait gait{timer1};
};

TEST(WaveWidth, AngleMapsLinearlyOntoPulseWidthTruncated) {
    struct Case {
        double degrees;
        int width;
    };
    const Case cases[] = {{-90, 500}, {0, 1500}, {90, 2500}, {-45, 1000}, {37.5, 1916}, {-37.5, 1083}, {50, 2055}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(width_from_angle(c.degrees), c.width);
    }
}

TEST_F(WaveGaitTest, EachTickSendsItsRowInChannelOrderAndRepeatsEveryTenTicks) {
    window.debug = false;
    for (const WidthRow& row : kRows) {
        for (std::int32_t tick : {row.r, row.r + 10, 1'000'000'000 + row.r, 2'147'483'630 + row.r}) {
            SCOPED_TRACE(tick);
            dev->written.clear();
            DrTick(tick);
            EXPECT_EQ(dev->written, dr_row(row.r));
            dev->written.clear();
            PaTick(tick);
            EXPECT_EQ(dev->written, pa_row(row.r));
        }
    }
    EXPECT_TRUE(rec.messages.isEmpty());
}

TEST_F(WaveGaitTest, StartButtonPreparesThreeServosAndSendsTickZeroLoggingOnlyTheWidths) {
    struct Case {
        const char* name;
        void (WaveGait::*button)();
        std::int32_t mode;
        QByteArray tick_zero;
        QStringList log;
    };
    const Case cases[] = {
        {"Dr", &WaveGait::DR_butClick, 1, dr_row(0), {"SW0001f4", "SW0103e8", "SW0207d0"}},
        {"Pa", &WaveGait::PA_butClick, 2, pa_row(0), {"SW00043b", "SW0105dc", "SW02077c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev->written.clear();
        window.lines.clear();
        gait.Button5Click();
        (gait.*c.button)();
        EXPECT_EQ(dev->written, prepare_frames(3) + c.tick_zero);
        EXPECT_EQ(window.lines, c.log);
        EXPECT_EQ(gait.gait_mode, c.mode);
        EXPECT_TRUE(timer1.isActive());
        EXPECT_EQ(timer1.interval(), 200);
        EXPECT_EQ(timer1.timerType(), Qt::PreciseTimer);
    }
    EXPECT_EQ(gait_tick, 0);  // the buttons never touch the counter
}

TEST_F(WaveGaitTest, StopHaltsTheTimerAndSendsNothing) {
    gait.DR_butClick();
    dev->written.clear();
    gait.Button5Click();
    EXPECT_FALSE(timer1.isActive());
    EXPECT_TRUE(dev->written.isEmpty());
    EXPECT_EQ(gait.gait_mode, 1);
}

TEST_F(WaveGaitTest, RestartAfterStopSendsRowZeroThenContinuesTheCounter) {
    gait_tick = 7;
    gait.DR_butClick();
    gait.Button5Click();
    gait.DR_butClick();
    dev->written.clear();
    gait.Timer1Timer();
    EXPECT_EQ(gait_tick, 8);
    EXPECT_EQ(dev->written, dr_row(8));
    gait.Timer1Timer();
    gait.Timer1Timer();  // tick 10 wraps to row 0: channel 0 jumps from 2300 to 500
    EXPECT_EQ(dev->written, dr_row(8) + dr_row(9) + dr_row(0));
}

TEST_F(WaveGaitTest, SwitchingGaitWhileRunningKeepsTheTimerRhythm) {
    timer1.setInterval(10'000);
    gait.DR_butClick();
    gait_tick = 3;
    // Let the running timer's count advance, so that a restart would show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return timer1.remainingTime() < 9'950; }, 5'000));
    dev->written.clear();
    gait.PA_butClick();
    EXPECT_TRUE(timer1.isActive());
    EXPECT_LT(timer1.remainingTime(), 9'950);
    EXPECT_EQ(dev->written, prepare_frames(3) + pa_row(0));
    dev->written.clear();
    gait.Timer1Timer();
    EXPECT_EQ(dev->written, pa_row(4));
}

TEST_F(WaveGaitTest, RunningTimerDrivesTheGait) {
    timer1.setInterval(5);
    QObject::connect(&timer1, &QTimer::timeout, [this] { gait.Timer1Timer(); });
    gait.PA_butClick();
    ASSERT_TRUE(QTest::qWaitFor([] { return gait_tick >= 2; }, 5'000));
    gait.Button5Click();
    EXPECT_EQ(dev->written.left(prepare_frames(3).size() + 3 * 27),
              prepare_frames(3) + pa_row(0) + pa_row(1) + pa_row(2));
}

TEST_F(WaveGaitTest, PreparationGoesStraightToTheLinkAndIsNeverLogged) {
    struct Case {
        const char* name;
        bool replies;
        qint64 write_limit;
        QByteArray written;
        int messages;
    };
    const Case cases[] = {
        {"replies awaited", true, -1, prepare_frames(3), 0},
        // A failing command does not stop the sequence.
        {"every write short", false, 2, "SOSESESESC", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dev->written.clear();
        window.lines.clear();
        rec.messages.clear();
        dev->write_limit = c.write_limit;
        snake_link.await_reply = c.replies;
        snake::feedback = c.replies;
        dev->pending = c.replies ? QByteArray("ok\rok\rok\rok\rok\r") : QByteArray();
        PrepareServos(3);
        EXPECT_EQ(dev->written, c.written);
        EXPECT_EQ(rec.messages.size(), c.messages);
        EXPECT_TRUE(window.lines.isEmpty());
        EXPECT_TRUE(dev->pending.isEmpty());  // every reply was taken
    }
}

TEST_F(WaveGaitTest, FeedbackLogsEachWidthFollowedByItsReply) {
    answer_every_frame("p\rp\rp\rp\rp\ra\rb\rc\r");
    gait.DR_butClick();
    EXPECT_EQ(window.lines, QStringList({"SW0001f4", "a", "SW0103e8", "b", "SW0207d0", "c"}));
}

TEST_F(WaveGaitTest, TickDueWhileATickIsStillSendingIsSkipped) {
    gait.DR_butClick();
    gait_tick = 4;
    dev->written.clear();
    int nested_calls = 0;
    dev->fail_writes = true;  // channel 0 fails; its message box lets the timer fire
    rec.on_message = [&](const QString&) {
        dev->fail_writes = false;
        if (++nested_calls < 5) gait.Timer1Timer();
    };
    gait.Timer1Timer();
    EXPECT_EQ(nested_calls, 1);
    EXPECT_EQ(gait_tick, 5);
    EXPECT_EQ(dev->written, dr_row(5).mid(9));  // channels 1 and 2 of the outer tick
    EXPECT_EQ(rec.messages.size(), 1);
    // The guard is released once the tick is over.
    dev->written.clear();
    gait.Timer1Timer();
    EXPECT_EQ(gait_tick, 6);
    EXPECT_EQ(dev->written, dr_row(6));
}

TEST_F(WaveGaitTest, CounterWrapsAtItsLimitAndKeepsSendingTableRows) {
    gait.DR_butClick();
    gait_tick = std::numeric_limits<std::int32_t>::max();
    dev->written.clear();
    gait.Timer1Timer();
    EXPECT_EQ(gait_tick, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(dev->written, dr_row(2));  // -2147483648 lies on row 2 counting upward
}

}  // namespace
}  // namespace snake::testing
