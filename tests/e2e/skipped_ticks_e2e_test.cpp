// Skipped ticks counted truly with feedback on: a nine-module sine gait whose
// ticks wait for the simulated controller's replies far longer than the
// timer's interval. Every tick that fell due is either sent or counted.
#include "console/console.h"
#include "gait/sine_gait.h"
#include "sim/pty_controller.h"
#include "support/recorders.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

using namespace snake;
using namespace snake::testing;

namespace {

TEST(SkippedTicks, WithFeedbackOnTicksSentAndSkippedAddUpToTicksDue) {
    struct Case {
        const char* name;
        bool feedback;
    } cases[] = {{"feedback on", true}, {"feedback off", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::PtyController controller;
        std::string error;
        ASSERT_TRUE(controller.start(&error)) << error;
        MessageRecorder recorder;
        Console console(QString::fromStdString(controller.device_path()));
        ASSERT_TRUE(console.connect_port());
        if (c.feedback) console.toggle_feedback();
        SineGait gait(console);
        QElapsedTimer run;
        run.start();
        gait.start(designed_sine_inputs(9, QStringLiteral("20")));
        // The timer started inside start(), before tick 0 went out.
        const qint64 started_by = run.elapsed();
        QTest::qWait(1500);
        gait.stop();
        const qint64 elapsed = run.elapsed();
        const auto sent = static_cast<qint64>(gait.sine_tick());
        const auto skipped = static_cast<qint64>(gait.skipped_ticks());
        const auto accounted = sent + skipped;
        const QString figures =
            QStringLiteral("%1 sent, %2 skipped in %3 ms").arg(sent).arg(skipped).arg(elapsed);
        EXPECT_GT(skipped, 0) << "nine frames do not fit in 20 ms of a 9600 baud line";
        EXPECT_GE(accounted, (elapsed - started_by) / 20 - 2) << figures.toStdString();
        EXPECT_LE(accounted, elapsed / 20) << figures.toStdString();
        EXPECT_TRUE(recorder.messages.isEmpty());
    }
}

}  // namespace
