// Posing the simulated snake by hand: the pose window's sliders drive the
// servos that the Robot view draws.
#include "robot_view/robot_view.h"
#include "sim/pty_controller.h"
#include "sim/robot_model.h"
#include "support/console_windows.h"
#include "support/keep_picture.h"
#include "support/recorders.h"
#include "ui/pose_window.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace snake;
using namespace snake::testing;

namespace {

// Moves the sliders of the pose window and waits until the simulated robot shows the same widths,
// so the whole way from slider over the serial line to the model is covered. The model is attached
// before the controller starts, and the port is connected before the pose window is built.
// Afterwards two poses are kept as steps, and a picture of the pose window and the Robot view is
// kept.
TEST(PoseOnRobotView, SlidersPoseTheSimulatedSnake) {
    sim::PtyController controller;
    const std::shared_ptr<sim::RobotModel> model = sim::attach_robot_model(controller);
    std::string error;
    ASSERT_TRUE(controller.start(&error)) << error;
    MessageRecorder recorder;
    ConsoleWindows windows(QString::fromStdString(controller.device_path()));
    windows.form1.Button1->click();
    windows.form1.SOBut->click();
    PoseWindow pose(windows.station);
    pose.show();

    const int widths[] = {1000, 1250, 1500, 1750, 2000};
    for (int channel = 0; channel < 5; ++channel) {
        pose.rows[size_t(channel)].enabled->setChecked(true);
        pose.rows[size_t(channel)].slider->setValue(widths[channel]);
    }
    // A channel without enabled power counts as -1, which matches no width. The comparison thus
    // holds only once all five channels are both powered and at their slider's value.
    auto drawn = [&] {
        std::vector<int> out;
        for (const sim::ChannelView& c : model->channels())
            if (c.channel < 5) out.push_back(c.power == sim::ServoPower::Enabled ? c.width : -1);
        return out;
    };
    const std::vector<int> expected(std::begin(widths), std::end(widths));
    // The frames travel through a pseudo terminal, so the model follows with a delay and is
    // polled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn() == expected; }, 3000));

    pose.keep_pose();
    pose.rows[0].slider->setValue(2000);
    pose.rows[4].slider->setValue(1000);
    pose.keep_pose();
    EXPECT_EQ(pose.sequence().size(), 2) << "each pose kept as a step";

    const std::unique_ptr<RobotView> view = make_robot_view(model, &pose);
    QTest::qWait(100);
    keep_picture({&pose, view.get()}, QStringLiteral("pose-and-robot"));
    EXPECT_TRUE(recorder.messages.isEmpty());
}

}  // namespace
