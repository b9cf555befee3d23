// The floor under the Robot view: there when the controller has a physics
// twin, the twin's figures as the operator reads them, and "Reset position".
#include "robot_view/floor_view.h"

#include "robot_view/robot_view.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace snake {
namespace {

using namespace std::chrono_literals;
using Clock = sim::LiveTwin::Clock;

TEST(FloorFigures, SayWhatTheTwinDid) {
    sim::TwinPicture idle;
    EXPECT_EQ(floor_figures(idle), QStringList{QStringLiteral("No servo driven yet")});
    sim::TwinPicture no_physics;
    no_physics.problem = "MuJoCo could not be loaded: libmujoco.so.2.2.2: cannot open shared object file";
    EXPECT_EQ(floor_figures(no_physics),
              QStringList{QStringLiteral("No physics: MuJoCo could not be loaded: libmujoco.so.2.2.2: "
                                         "cannot open shared object file")});

    sim::TwinPicture p;
    p.modules = 9;
    p.body_length_mm = 1000;
    p.distance_mm = 1234.4;
    p.heading_deg = -90;  // a quarter turn counter-clockwise
    p.speed_mm_s = 152.24;
    p.speed_body_lengths_s = 0.15224;
    EXPECT_EQ(floor_figures(p),
              (QStringList{QStringLiteral("Distance 1234 mm"), QStringLiteral("Heading 270°"),
                           QStringLiteral("Speed 152.2 mm/s, 0.152 body lengths/s")}));
    p.heading_deg = 725;  // two turns and five degrees clockwise
    p.cycle_s = 2.0;
    p.speed_body_lengths_per_cycle = 0.3045;
    const QStringList lines = floor_figures(p);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[1], QStringLiteral("Heading 5°"));
    EXPECT_EQ(lines[3], QStringLiteral("0.304 body lengths per cycle of 2.00 s"));
}

std::string sw(int channel, double angle_deg) {
    char frame[16];
    std::snprintf(frame, sizeof frame, "SW0%d%04x", channel,
                  static_cast<unsigned>(std::lround(1500 + angle_deg * 1000 / 90)));
    return frame;
}

TEST(FloorView, JoinsTheRobotViewOnlyWithATwin) {
    RobotView plain(std::make_shared<sim::RobotModel>());
    EXPECT_EQ(plain.findChild<FloorView*>(), nullptr);

    auto model = std::make_shared<sim::RobotModel>();
    model->set_twin(std::make_shared<sim::LiveTwin>());
    RobotView view(model);
    view.resize(view.sizeHint());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* floor = view.findChild<FloorView*>();
    ASSERT_NE(floor, nullptr);
    // Below the top view, inside the window.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return floor->isVisible() && floor->geometry().top() > view.height() / 3; }));
    EXPECT_TRUE(view.rect().contains(floor->geometry()));
    QPushButton& reset = floor->reset_button();
    EXPECT_EQ(reset.text(), QStringLiteral("Reset position"));
    EXPECT_EQ(reset.accessibleName(), reset.text());
    EXPECT_FALSE(reset.toolTip().isEmpty());
    EXPECT_EQ(reset.accessibleDescription(), reset.toolTip());
}

// Three seconds of a travelling wave, just past: the snake is off the
// origin; the button puts it back and clears its trail and distance.
TEST(FloorView, ResetPositionPutsTheSnakeBackAtTheOrigin) {
    auto model = std::make_shared<sim::RobotModel>();
    auto twin = std::make_shared<sim::LiveTwin>();
    model->set_twin(twin);
    const Clock::time_point start = Clock::now() - 3s;
    model->on_frame("SO", start);
    for (int i = 0; i < 9; ++i) model->on_frame("SE0" + std::to_string(i), start);
    for (int round = 0; round < 30; ++round) {
        const double phase = 2 * std::numbers::pi * round * 0.1 / 2.0;
        for (int i = 0; i < 9; ++i)
            model->on_frame(sw(i, 30 * std::sin(phase - i * 40 * std::numbers::pi / 180)),
                            start + std::chrono::milliseconds(100 * round));
    }
    RobotView view(model);
    view.resize(view.sizeHint());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* floor = view.findChild<FloorView*>();
    ASSERT_NE(floor, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return floor->picture().distance_mm > 100; }));
    EXPECT_GT(std::hypot(floor->picture().body.front().x, floor->picture().body.front().y), 100);

    floor->reset_button().click();
    const sim::TwinPicture& p = floor->picture();
    ASSERT_FALSE(p.body.empty());
    EXPECT_NEAR(p.body.front().x, 0, 1.0);
    EXPECT_NEAR(p.body.front().y, 0, 1.0);
    EXPECT_LT(p.distance_mm, 5);
    EXPECT_LE(p.trail.size(), 2u);
}

// A snake at rest draws nothing new: the floor repaints only for a change.
TEST(FloorView, StaysStillWhileTheSnakeRests) {
    auto model = std::make_shared<sim::RobotModel>();
    model->set_twin(std::make_shared<sim::LiveTwin>());
    model->on_frame("SO", Clock::now());
    model->on_frame("SE00", Clock::now());
    model->on_frame(sw(0, 20), Clock::now());
    RobotView view(model);
    view.resize(view.sizeHint());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* floor = view.findChild<FloorView*>();
    ASSERT_NE(floor, nullptr);
    QTest::qWait(1500);  // the joint reaches 20 degrees and the body settles
    // From a fresh start the five-second speed has nothing to fall from.
    floor->reset_button().click();
    QTest::qWait(4 * FloorView::kRefreshIntervalMs);
    const std::uint64_t painted = floor->frames_drawn();
    QTest::qWait(20 * FloorView::kRefreshIntervalMs);
    EXPECT_EQ(floor->frames_drawn(), painted);
    // A new width moves it again.
    model->on_frame(sw(0, -20), Clock::now());
    EXPECT_TRUE(QTest::qWaitFor([&] { return floor->frames_drawn() > painted; }, 2000));
}

}  // namespace
}  // namespace snake
