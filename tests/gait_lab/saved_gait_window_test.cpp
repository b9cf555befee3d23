// A gait the lab found and saved, chosen in the Drive window's list and
// started there: the console's own robot (the default one the lab used)
// crawls as fast as the lab reported.
#include "gait_lab/lab_console.h"
#include "gait_library/gait_preset.h"
#include "lab_program.h"
#include "replay/recording_file.h"
#include "replay/recording_player.h"
#include "support/data_home.h"
#include "ui/drive_window.h"

#include <QAbstractItemView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace snake::lab {
namespace {

TEST(SavedGaitInTheWindow, CrawlsAsTheLabReported) {
    testing::TemporaryDataHome home;  // the lab started here inherits it
    QTemporaryDir dir;
    const testing::ProgramRun found = run_lab_program(
        {"--amplitude", "40", "--lag", "45", "--period", "1.2", "--cycles", "4", "--save-gait", "fast"});
    ASSERT_EQ(found.exit_code, 0) << found.err.toStdString();
    const GaitRead read = load_gait(QStringLiteral("fast"));
    ASSERT_TRUE(read.ok()) << read.message().toStdString();
    const GaitPreset& g = *read.gait;
    ASSERT_EQ(g.modules, 9) << "the lab's default robot";
    ASSERT_GT(g.speed_mm_s, 100) << "a gait that crawls";

    // The console on the lab's clock, its line recorded, the window on it;
    // the window's Modules start elsewhere: the gait sets them.
    LabConsole lab;
    const QString recording = dir.filePath(QStringLiteral("drive.rec"));
    std::string error;
    ASSERT_TRUE(lab.record_to(recording.toStdString(), &error)) << error;
    DriveWindow window(lab.station(), 4, false);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.gait->showPopup();
    QAbstractItemView* list = window.gait->view();
    list->setCurrentIndex(list->model()->index(window.gait->findText(QStringLiteral("fast")), 0));
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(window.gait->currentText(), QStringLiteral("fast"));
    EXPECT_EQ(window.modules->value(), 9);
    QTest::mouseClick(window.start_button, Qt::LeftButton);
    ASSERT_TRUE(window.drive().running());
    // Settled after the slew limits' few seconds, then whole cycles.
    const double settle_s = 3;
    const double cycles = 4;
    const double end_s = settle_s + cycles * g.period_s;
    lab.run_until(end_s + 0.5);
    QTest::mouseClick(window.halt_button, Qt::LeftButton);
    lab.console().recording().stop();  // every frame in the file before it is read

    // The recording played on the console's robot view's own twin.
    Replay replay;
    ASSERT_TRUE(read_recording(recording.toStdString(), &replay, &error)) << error;
    RecordingPlayer player(replay, {});
    player.play_to(settle_s);
    const sim::TwinPicture from = player.twin()->picture(player.now());
    player.play_to(end_s);
    const sim::TwinPicture to = player.twin()->picture(player.now());
    EXPECT_EQ(to.modules, g.modules) << "the twin is the lab's robot";
    const double speed_mm_s =
        std::hypot(to.centre.x - from.centre.x, to.centre.y - from.centre.y) / (end_s - settle_s);
    EXPECT_NEAR(speed_mm_s, g.speed_mm_s, 0.05 * g.speed_mm_s);
}

}  // namespace
}  // namespace snake::lab
