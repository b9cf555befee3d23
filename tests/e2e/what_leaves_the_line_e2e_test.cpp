// Only what the operator still wants leaves the line, and every reply stands
// under its own frame: against a controller on a pseudo-terminal that
// answers slowly, twice, late or never, through the windows' own controls
// and headless.
#include "app/headless_run.h"
#include "support/answering_controller.h"
#include "support/console_windows.h"
#include "support/event_loop.h"
#include "support/pty.h"
#include "support/recorders.h"
#include "support/script_files.h"
#include "ui/drive_window.h"
#include "ui/message_box.h"
#include "ui/pose_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace snake;
using namespace snake::testing;

namespace {

class WhatLeavesTheLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        windows.form1.Button1->click();  // Connect
        windows.form1.DBox->setChecked(true);
        windows.form1.FEBut->click();  // the controller answers from now on
        ASSERT_TRUE(windows.settle());
        ASSERT_TRUE(windows.console.feedback());
        windows.form1.Memo1->clear();
        recorder.messages.clear();
    }
    QStringList log() const {
        return windows.form1.Memo1->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The log as written, empty reply lines included.
    QStringList log_lines() const { return windows.form1.Memo1->toPlainText().split(QLatin1Char('\n')); }
    qsizetype frames_starting(const QByteArray& start) const {
        qsizetype n = 0;
        for (const QByteArray& f : controller.frames) n += f.startsWith(start);
        return n;
    }

    PtyPeer peer;
    AnsweringController controller{peer};
    MessageRecorder recorder;
    ConsoleWindows windows{peer.path()};
    CSnake& link = windows.console.link();
};

TEST_F(WhatLeavesTheLine, StoppingTheDriveLetsOutNothingButTheFrameAwaitingItsReply) {
    // The drive's widths are answered in 400 ms: a tick's frames queue
    // behind the first. However the operator stops it, the queued ones
    // never leave; the one on its way still takes its reply.
    controller.delay_ms = [this](int n) { return controller.frames[n].startsWith("SW") ? 400 : 0; };
    struct Case {
        const char* name;
        std::function<void(DriveWindow&)> stop;
    } cases[] = {
        {"Halt", [](DriveWindow& w) { w.halt_button->click(); }},
        {"Space", [](DriveWindow& w) { QTest::keyClick(w.start_button, Qt::Key_Space); }},
        {"closing the panel", [](DriveWindow& w) { w.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriveWindow window(windows.station, 4, false);
        window.show();
        window.set_speed(1.0);
        const qsizetype widths_before = frames_starting("SW");
        window.start_button->click();
        ASSERT_TRUE(run_until([&] { return frames_starting("SW") > widths_before && !link.idle(); }, 5000));
        ASSERT_TRUE(window.drive().running());
        // The readout says why ticks are skipped: the replies, not the wire.
        run_for(50);
        window.refresh_readout();
        EXPECT_TRUE(
            window.skipped_readout->text().contains(QStringLiteral("\nwaiting for replies, round trip ")))
            << window.skipped_readout->text().toStdString();
        const qsizetype at_stop = controller.frames.size();
        c.stop(window);
        EXPECT_FALSE(window.drive().running());
        run_for(1500);
        EXPECT_EQ(controller.frames.size(), at_stop)
            << "a frame left after the drive was stopped: "
            << controller.frames.mid(at_stop).join(' ').toStdString();
        EXPECT_TRUE(link.idle()) << "the frame on its way took its reply";
        const QStringList lines = log();
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines.last(), lines[lines.size() - 2] + " OK") << "its reply stands under it";
        EXPECT_TRUE(recorder.messages.isEmpty()) << recorder.messages.join(" | ").toStdString();
        windows.form1.Memo1->clear();
    }
}

TEST_F(WhatLeavesTheLine, AProfileChangeReachesWhatIsStillQueued) {
    // Six SW clicks on channel 1 at 1540, each answered in 400 ms; then its
    // highest width is lowered to 1500 in the Pose window. The profile is
    // kept in its file. What was queued meets the new limit as it is
    // written: refused, told once, never sent.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    windows.station.profile_keeper().keep_in(dir.filePath(QStringLiteral("robot.json")));
    controller.delay_ms = [](int) { return 400; };
    PoseWindow pose(windows.station);
    windows.form1.channel_button(1)->click();
    windows.form1.Edit1->setText(QStringLiteral("1540"));
    for (int i = 0; i < 6; ++i) windows.form1.SWBut->click();
    ASSERT_TRUE(run_until([&] { return frames_starting("SW010604") == 2; }, 3000));
    pose.rows[1].highest->setValue(1500);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("robot.json")))) << "the change is saved";
    run_for(1500);
    EXPECT_EQ(frames_starting("SW010604"), 2) << "only the frame awaiting its reply when the limit changed";
    EXPECT_TRUE(link.idle());
    ASSERT_EQ(recorder.messages.size(), 1) << recorder.messages.join(" | ").toStdString();
    EXPECT_TRUE(recorder.messages[0].contains("1500")) << recorder.messages[0].toStdString();
}

TEST_F(WhatLeavesTheLine, EveryReplyStandsUnderItsOwnFrame) {
    // SW to channels 1 and 2 from the buttons, against a controller that
    // answers each frame in 400 ms twice (in one write, or the copy a moment
    // later, while the next frame is still on the wire), or not at all, or
    // is cut off while the second awaits its reply.
    struct Case {
        const char* name;
        std::function<int(int)> copies;  // by frame, from SW's
        bool copies_late;
        std::function<void(TForm1&)> while_second_waits;
        QStringList log;
        QStringList messages;
    } cases[] = {
        {"doubled replies in one write",
         [](int) { return 2; },
         false,
         nullptr,
         {"SW0105dc", "SW0105dc OK", "SW0205dc", "SW0205dc OK"},
         {}},
        {"doubled replies, the copy while the next frame is on the wire",
         [](int) { return 2; },
         true,
         nullptr,
         {"SW0105dc", "SW0105dc OK", "SW0205dc", "SW0205dc OK"},
         {}},
        {"the second never answered",
         [](int n) { return n == 0 ? 1 : 0; },
         false,
         nullptr,
         {"SW0105dc", "SW0105dc OK", "SW0205dc", ""},
         {"NO C0NNECTION"}},
        {"Disconnect while the second awaits its reply",
         [](int n) { return n == 0 ? 1 : 0; },
         false,
         [](TForm1& form) { form.Button1->click(); },
         {"SW0105dc", "SW0105dc OK", "SW0205dc", ""},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (windows.console.disconnected()) {
            windows.form1.Button1->click();
            ASSERT_TRUE(windows.settle());
        }
        run_for(1200);  // earlier answers are in, and any grace for late ones is over
        windows.form1.Memo1->clear();
        recorder.messages.clear();
        const int first = static_cast<int>(controller.frames.size());
        controller.delay_ms = [](int) { return 400; };
        controller.copies = [&c, first](int n) { return c.copies(n - first); };
        controller.copies_late = c.copies_late;
        windows.form1.channel_button(1)->click();
        windows.form1.Edit1->setText(QStringLiteral("1500"));
        windows.form1.SWBut->click();
        windows.form1.channel_button(2)->click();
        windows.form1.SWBut->click();
        if (c.while_second_waits) {
            ASSERT_TRUE(run_until([&] { return controller.frames.size() == first + 2; }, 3000));
            run_for(100);
            c.while_second_waits(windows.form1);
        }
        ASSERT_TRUE(windows.settle());
        run_for(100);  // a copy that came after the last reply is not logged
        EXPECT_EQ(log_lines().mid(0, c.log.size()), c.log);
        EXPECT_EQ(log_lines().size(), c.log.size()) << log_lines().join(" | ").toStdString();
        EXPECT_EQ(recorder.messages, c.messages);
    }
}

TEST_F(WhatLeavesTheLine, AReplyDuringAMessageBoxEndsItsOwnCommand) {
    // SW01 is answered 650 ms late, after its wait gave up and its box
    // opened; SW02, queued behind it, goes out and is answered while the
    // box is open. Nothing waits for the box: SW02 takes its own reply and
    // no second failure is told when the box closes.
    const MessageSink recording = set_message_sink(MessageSink{});
    use_message_boxes();
    const int first = static_cast<int>(controller.frames.size());
    controller.delay_ms = [first](int n) { return n == first ? 650 : 10; };
    windows.console.dispatch(&CSnake::write_SW, 1, 1500);
    windows.console.dispatch(&CSnake::write_SW, 2, 1500);
    ASSERT_TRUE(windows.settle());
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) boxes << box;
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->text(), "NO C0NNECTION");
    EXPECT_EQ(log_lines(), (QStringList{"SW0105dc", "", "SW0205dc", "SW0205dc OK"}));
    boxes[0]->button(QMessageBox::Ok)->click();
    run_for(200);
    EXPECT_EQ(log_lines().size(), 4) << "nothing more is ended or told when the box closes";
    set_message_sink(recording);
}

// The program alone: every reply goes to standard output under its frame,
// and a run whose last reply never came fails.
TEST(HeadlessReplies, EachReplyUnderItsFrameAndAMissingLastReplyFails) {
    struct Case {
        const char* name;
        std::function<int(int)> copies;  // by frame, FE first
        int exit_code;
        const char* out;      // the log on standard output
        const char* not_out;  // a reply under a frame that is not its own
    } cases[] = {
        {"every frame answered twice", [](int) { return 2; }, 0,
         "FE OK\nSW0105dc\nSW0105dc OK\nSW0205dc\nSW0205dc OK\n", "SW0205dc\nSW0105dc OK"},
        {"the last reply missing", [](int n) { return n == 2 ? 0 : 1; }, 1,
         "FE OK\nSW0105dc\nSW0105dc OK\nSW0205dc\n", "SW0205dc\nSW0105dc OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyPeer peer;
        ASSERT_TRUE(peer.ok());
        AnsweringController controller{peer};
        controller.delay_ms = [](int) { return 400; };
        controller.copies = c.copies;
        controller.copies_late = true;
        ScriptFiles files;
        const QString script = files.write("SW 1 1500\nSW 2 1500\n", QStringLiteral("run.sna"));
        HeadlessLine line;
        line.port = peer.path();
        line.feedback = true;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = run_script_headless(line, script);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.exit_code) << err;
        EXPECT_EQ(out.substr(0, std::string(c.out).size()), c.out) << out;
        EXPECT_EQ(out.find(c.not_out), std::string::npos) << out;
        if (c.exit_code != 0) {
            EXPECT_NE(err.find("NO C0NNECTION"), std::string::npos) << err;
        }
    }
}

}  // namespace
