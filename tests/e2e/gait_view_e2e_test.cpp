// The gaits on the simulated controller, seen through the robot view: the
// drawn widths follow the gaits' tables while the view repaints.
#include "gait/sine_gait.h"
#include "gait/wave_gait.h"
#include "robot_view/robot_view.h"
#include "sim/pty_controller.h"
#include "sim/robot_model.h"
#include "support/console_windows.h"
#include "support/keep_picture.h"
#include "support/recorders.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

using namespace snake;
using namespace snake::testing;

namespace {

class GaitOnRobotView : public ::testing::Test {
protected:
    void SetUp() override {
        model = sim::attach_robot_model(controller);
        std::string error;
        ASSERT_TRUE(controller.start(&error)) << error;
        windows = std::make_unique<ConsoleWindows>(QString::fromStdString(controller.device_path()));
        form1 = &windows->form1;
        form2 = &windows->form2;
        form1->show();
        view = make_robot_view(model, form1);
        form1->Button1->click();
    }
    void TearDown() override {
        form2->gait.stop();
        form1->Button5->click();
    }
    void run_for(int ms) {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    // Waits until every byte the console wrote has come off the simulated
    // line and the model has taken in every frame the controller received.
    // The controller's own count alone can lag the console's writes when the
    // machine is slow (sanitizers), so the bytes decide.
    void settle() {
        QDeadlineTimer deadline(5000);
        const std::uint64_t written = windows->console.link().bytes_written();
        while (controller.bytes_received() < written && !deadline.hasExpired()) run_for(5);
        while (model->board().frames_received != controller.snapshot().frames_received &&
               !deadline.hasExpired())
            run_for(5);
    }
    std::vector<int> widths(int count) {
        std::vector<int> out;
        for (const sim::ChannelView& c : model->channels())
            if (c.channel < count) out.push_back(c.width);
        return out;
    }
    // With SNAKE_SCREENSHOT_DIR set: the console and the robot side by side.
    void keep_side_by_side(const QString& name) {
        QList<QWidget*> shown{form1};
        if (form2->isVisible()) shown << form2;
        keep_picture(shown << view.get(), name);
    }

    sim::PtyController controller;
    std::shared_ptr<sim::RobotModel> model;
    MessageRecorder recorder;
    std::unique_ptr<ConsoleWindows> windows;
    TForm1* form1 = nullptr;
    TForm2* form2 = nullptr;
    std::unique_ptr<RobotView> view;
};

TEST_F(GaitOnRobotView, DrWavesTheDrawnSnakeAsTheTableSays) {
    const int dr_rows[10][3] = {
        {500, 1000, 2000},  {700, 1200, 2200},  {900, 1400, 2400},  {1100, 1600, 2400}, {1300, 1800, 2200},
        {1500, 2000, 2000}, {1700, 2200, 1800}, {1900, 2400, 1600}, {2100, 2400, 1400}, {2300, 2200, 1200}};
    form1->DR_but->click();
    const auto drawn_before = view->frames_drawn();
    for (int i = 0; i < 3; ++i) {
        run_for(450);
        // Hold still to compare; the Stop button would also discard frames
        // still on their way, which is not what this looks at.
        windows->console.wave_timer().switch_off();
        settle();
        const int* row = dr_rows[windows->console.gait_tick() % 10];
        EXPECT_EQ(widths(3), (std::vector<int>{row[0], row[1], row[2]}))
            << "tick " << windows->console.gait_tick();
        for (const sim::ChannelView& c : model->channels())
            if (c.channel < 3) {
                EXPECT_EQ(c.power, sim::ServoPower::Enabled);
            }
        run_for(100);
        windows->console.wave_timer().switch_on();
    }
    EXPECT_GT(view->frames_drawn(), drawn_before) << "the view repaints as the frames arrive";
    keep_side_by_side(QStringLiteral("console-and-robot-dr"));
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST_F(GaitOnRobotView, NineModuleSineGaitDrivesEveryModule) {
    form1->Edit4->setText(QStringLiteral("9"));
    form1->SIN_but->click();
    for (int m = 0; m < 9; ++m) form2->param_edits[9 + m]->setText(QString::number(40 * m));  // phases
    form2->Timer_edit->setText(QStringLiteral("50"));
    form2->Button2->click();
    run_for(700);
    windows->console.sine_timer().switch_off();  // as above: hold still, discard nothing
    settle();
    std::vector<int> expected;
    for (int m = 0; m < 9; ++m)
        expected.push_back(sine_width(500, 40 * m, 1500, 20, form2->gait.sine_tick()));
    EXPECT_EQ(widths(9), expected);
    keep_side_by_side(QStringLiteral("console-and-robot-sine"));
    EXPECT_TRUE(recorder.messages.isEmpty());
}

}  // namespace
