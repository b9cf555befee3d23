// A hand-written script loaded with "read" and run with "Auto" on the
// simulated controller.
#include "console/script_program.h"
#include "sim_session.h"
#include "support/script_files.h"

#include <gtest/gtest.h>

using namespace snake;
using namespace snake::testing;

namespace {

// Connects, loads path with "read" and rewinds with "Reset".
void connect_load_and_reset(TForm1& form, const QString& path) {
    // Replaces the file dialog that "read" would open, so it has to be set before that click. The
    // path is captured by value because the function stays in the form after this call returns.
    form.OpenDialog1 = [path] { return path; };
    form.Button1->click();
    form.Button6->click();
    form.Button7->click();
}

// Follows one script through the whole run and checks it from three sides: the frames the
// controller received, the rows in the log and the times between the frames.
TEST(ScriptOnSimulatedController, AutoRunSendsTheScriptAtItsOwnPace) {
    ScriptFiles files;
    const QString path = files.write(
        "; swing channel 0 three times\r\n"
        "timer 50\r\n"
        "SO\r\n"
        "DO 3\r\n"
        "SW 0 1000\r\n"
        "SW 0 2000 ; back\r\n"
        "OD\r\n"
        "SC\r\n");

    SimSession session;
    ASSERT_TRUE(session.started);
    TForm1& form = *session.form;
    connect_load_and_reset(form, path);
    // Eight lines were written, but the first holds only a comment and does not count.
    EXPECT_EQ(session.windows->console.script().instruction_count, 7);
    form.AUTO_but->click();
    EXPECT_EQ(form.Memo1->toPlainText(), QString()) << "Auto empties the log";

    const QString done = QStringLiteral(" Skript abgearbeitet");
    // The message box at the end is the sign that the run is over; the frames are compared only
    // after it.
    ASSERT_TRUE(session.run_until([&] { return session.recorder.messages.contains(done); }));
    EXPECT_EQ(session.recorder.messages, QStringList{done});
    EXPECT_FALSE(session.windows->console.script_timer().is_on());

    // SO, three rounds of two SW frames and SC make eight. The widths go out in hex: 1000 is 03e8
    // and 2000 is 07d0. Timer and loop rows send no frame.
    const std::vector<std::string> expected = {"SO",       "SW0003e8", "SW0007d0", "SW0003e8",
                                               "SW0007d0", "SW0003e8", "SW0007d0", "SC"};
    EXPECT_EQ(session.frames(), expected);
    // Unlike the frames, the log also shows the timer and loop rows. "Loop" stands there once and
    // "EndLoop" three times, once for each round.
    EXPECT_EQ(form.Memo1->toPlainText().split(u'\n'),
              (QStringList{"Timer", "SO", "Loop", "SW0003e8", "SW0007d0", "EndLoop", "SW0003e8", "SW0007d0",
                           "EndLoop", "SW0003e8", "SW0007d0", "EndLoop", "SC"}));

    // After the TIMER row the frames follow 50 ms apart, not the 300 ms of
    // "Auto" (bounds wide enough for a loaded machine).
    const auto arrived = session.arrived();
    // Asserted first because front, back and the division below need at least two arrivals.
    ASSERT_EQ(arrived.size(), expected.size());
    const auto span = arrived.back().when - arrived.front().when;
    // Eight arrivals have seven gaps, hence the size less one.
    const double mean_ms =
        std::chrono::duration<double, std::milli>(span).count() / double(arrived.size() - 1);
    EXPECT_GT(mean_ms, 35.0);
    EXPECT_LT(mean_ms, 150.0);
}

// "Step" sends SO and "Auto" goes on with SE01, where the line is disconnected. The place in the
// script must survive that, so one more step after reconnecting sends SC and neither repeats nor
// skips a row.
TEST(ScriptOnSimulatedController, DisconnectStopsTheRunAndStepContinuesAfterReconnect) {
    ScriptFiles files;
    const QString path = files.write("SO\nSE 1\nSC\nSW 1 1200\n");

    SimSession session;
    ASSERT_TRUE(session.started);
    TForm1& form = *session.form;
    connect_load_and_reset(form, path);
    form.STEP_but->click();
    form.AUTO_but->click();
    ASSERT_TRUE(session.run_until([&] { return session.frames().size() == 2; }));
    form.Button1->click();  // disconnect during the run
    EXPECT_FALSE(session.windows->console.script_timer().is_on());
    // Counted from zero: with rows 0 and 1 done, 2 is the row that comes next, SC.
    const int pc = session.windows->console.script().pc;
    EXPECT_EQ(pc, 2);
    form.Button1->click();
    form.STEP_but->click();
    ASSERT_TRUE(session.run_until([&] { return session.frames().size() == 3; }));
    // The last row, SW 1 1200, is missing because the run was not started again and the single
    // step covers one row.
    EXPECT_EQ(session.frames(), (std::vector<std::string>{"SO", "SE01", "SC"}));
    EXPECT_TRUE(session.recorder.messages.isEmpty());
}

}  // namespace
