// The floor under the Robot view: there when the controller has a physics
// twin, the twin's figures as the operator reads them, and "Reset position".
#include "robot_view/floor_view.h"

#include "robot_view/replay_bar.h"
#include "robot_view/robot_view.h"
#include "view_pictures.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <numbers>
#include <optional>

namespace snake {
namespace {

using namespace std::chrono_literals;
using Clock = sim::LiveTwin::Clock;

// Shows the view at its own size and gives its floor once the window is
// on screen; none when it has no floor or never showed.
FloorView* shown_floor(RobotView& view) {
    view.resize(view.sizeHint());
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) return nullptr;
    return view.findChild<FloorView*>();
}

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
    p.path_mm = 1234.4;
    p.net_mm = 1203.6;
    p.heading_deg = 725;  // the body's own axis is not the heading shown
    p.travel_deg = -90;   // travelling a quarter turn counter-clockwise of the start
    p.speed_mm_s = 152.24;
    p.speed_body_lengths_s = 0.15224;
    EXPECT_EQ(floor_figures(p),
              (QStringList{QStringLiteral("Net 1204 mm, path 1234 mm"), QStringLiteral("Heading -90°"),
                           QStringLiteral("Speed 152.2 mm/s, 0.152 body lengths/s")}));
    p.cycle_s = 2.0;
    p.speed_body_lengths_per_cycle = 0.3045;
    const struct {
        std::optional<double> travel;
        const char* shown;
    } headings[] = {{5, "Heading 5°"},
                    {-0.3, "Heading 0°"},
                    {179.6, "Heading 180°"},
                    {std::nullopt, "Heading – (not moving)"}};
    for (const auto& h : headings) {
        p.travel_deg = h.travel;
        const QStringList lines = floor_figures(p);
        ASSERT_EQ(lines.size(), 4);
        EXPECT_EQ(lines[1], QString::fromUtf8(h.shown));
        EXPECT_EQ(lines[3], QStringLiteral("0.304 body lengths per cycle of 2.00 s"));
    }
}

TEST(FloorCamera, MovesOnlyWhenThePointLeavesTheInnerPartOfTheView) {
    // A 400 x 200 pixel view at 2 pixels per mm: 200 x 100 mm; less a
    // margin of a quarter on each side, the point may roam 100 x 50 mm.
    const FloorCamera camera{{0, 0}, 2};
    const QSizeF view(400, 200);
    const struct {
        const char* name;
        sim::FloorPoint point;
        sim::FloorPoint centre;
    } cases[] = {
        {"inside: the camera stays", {40, -20}, {0, 0}},
        {"on the inner edge", {50, 25}, {0, 0}},
        {"beyond the right", {80, 0}, {30, 0}},
        {"beyond the left and the top", {-70, 40}, {-20, 15}},
        {"far below", {0, -1000}, {0, -975}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FloorCamera moved = keep_in_view(camera, c.point, view, 0.25);
        EXPECT_NEAR(moved.centre.x, c.centre.x, 1e-9);
        EXPECT_NEAR(moved.centre.y, c.centre.y, 1e-9);
        EXPECT_EQ(moved.pixels_per_mm, camera.pixels_per_mm);
        const QPointF on_screen = moved.to_screen(c.point, view);
        EXPECT_TRUE(QRectF(QPointF(), view)
                        .adjusted(100, 50, -100, -50)
                        .adjusted(-1e-6, -1e-6, 1e-6, 1e-6)
                        .contains(on_screen))
            << on_screen.x() << "," << on_screen.y();
    }
}

TEST(FloorScale, RoundLengthsAtLeastAsLongAsAsked) {
    const struct {
        double pixels_per_mm, least_px, mm;
    } cases[] = {{1, 48, 50},      {0.5, 48, 100}, {0.3, 48, 200},
                 {0.05, 80, 2000}, {4, 48, 20},    {0.1, 100, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixels_per_mm);
        EXPECT_DOUBLE_EQ(round_length_mm(c.pixels_per_mm, c.least_px), c.mm);
    }
}

std::string sw(int channel, double angle_deg) {
    char frame[16];
    std::snprintf(frame, sizeof frame, "SW0%d%04x", channel,
                  static_cast<unsigned>(std::lround(1500 + angle_deg * 1000 / 90)));
    return frame;
}

// A travelling wave from head to tail, turning by `turn_deg` on every joint,
// from `from` for `seconds`, ten rounds of frames a second.
void crawl(sim::RobotModel& model, Clock::time_point from, double seconds, double turn_deg = 0) {
    for (int round = 0; round < int(seconds * 10); ++round) {
        const double phase = 2 * std::numbers::pi * round * 0.1 / 2.0;
        for (int i = 0; i < 9; ++i)
            model.on_frame(sw(i, turn_deg + 30 * std::sin(phase - i * 40 * std::numbers::pi / 180)),
                           from + std::chrono::milliseconds(100 * round));
    }
}

void power_nine(sim::RobotModel& model, Clock::time_point when) {
    model.on_frame("SO", when);
    for (int i = 0; i < 9; ++i) model.on_frame("SE0" + std::to_string(i), when);
}

// The floor repaints only what moves; what is on screen after a crawl must
// be what a whole repaint of the same picture gives: no piece of an older
// body left along the trail, small view or large, zoomed in or not.
TEST(FloorView, RepaintsWhatTheOldBodyCoveredWhole) {
    const struct {
        const char* name;
        QSize size;
        int zoom_steps;
    } cases[] = {{"small", QSize(560, 420), 0},
                 {"1920x1080", QSize(1920, 1080), 0},
                 {"zoomed in", QSize(1920, 1080), 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::RobotModel model;
        auto twin = std::make_shared<sim::LiveTwin>();
        model.set_twin(twin);
        const Clock::time_point start = Clock::now();
        Clock::time_point now = start;
        power_nine(model, start);
        FloorView floor(twin, nullptr, [&] { return now; });
        floor.stop_own_timer();
        floor.resize(c.size);
        floor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&floor));
        for (int i = 0; i < c.zoom_steps; ++i) QTest::keyClick(&floor, Qt::Key_Plus);
        std::uint64_t partial = 0;
        for (int round = 0; round < 40; ++round) {
            const double phase = 2 * std::numbers::pi * round * 0.1 / 2.0;
            for (int j = 0; j < 9; ++j)
                model.on_frame(sw(j, 30 * std::sin(phase - j * 40 * std::numbers::pi / 180)), now);
            now += std::chrono::milliseconds(100);
            const sim::FloorPoint centre = floor.camera().centre;
            floor.refresh();
            QApplication::processEvents();
            if (floor.camera().centre.x == centre.x && floor.camera().centre.y == centre.y) ++partial;
        }
        ASSERT_GT(partial, 20u) << "most frames were partial repaints";
        ASSERT_GT(floor.picture().path_mm, 20) << "it crawled";
        const QImage on_screen =
            floor.screen()->grabWindow(floor.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage whole = floor.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(on_screen.size(), whole.size());
        int differ = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                if (on_screen.pixel(x, y) != whole.pixel(x, y)) ++differ;
        EXPECT_EQ(differ, 0) << "pixels left from older pictures";
    }
}

// The grid's labels stay clear of the caption and the scale bar and whole
// inside the view, small view or large, zoomed out or in.
TEST(FloorView, GridLabelsLieUnderNeitherTheCaptionNorTheScaleBar) {
    const struct {
        QSize size;
        int zoom_steps;
    } cases[] = {{QSize(560, 420), 0}, {QSize(560, 420), 4}, {QSize(1200, 900), 0}, {QSize(1200, 900), 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.size.width() << "x" << c.size.height() << " +" << c.zoom_steps);
        sim::RobotModel model;
        auto twin = std::make_shared<sim::LiveTwin>();
        model.set_twin(twin);
        const Clock::time_point start = Clock::now() - 3s;
        power_nine(model, start);
        crawl(model, start, 3);
        FloorView floor(twin, nullptr, [&] { return start + 3s; });
        floor.stop_own_timer();
        floor.resize(c.size);
        for (int i = 0; i < c.zoom_steps; ++i) floor.zoom_by(FloorView::kZoomStep);
        floor.refresh();
        floor.grab();  // a whole paint
        ASSERT_GE(floor.grid_label_boxes().size(), 3u) << "the grid is labelled";
        // Both axes: labels along the foot and down the side.
        const auto along_foot =
            std::count_if(floor.grid_label_boxes().begin(), floor.grid_label_boxes().end(),
                          [&](const QRectF& r) { return r.bottom() > c.size.height() - 20; });
        EXPECT_GE(along_foot, 1);
        const QRectF caption(floor.caption_rect());
        for (const QRectF& label : floor.grid_label_boxes()) {
            EXPECT_FALSE(label.intersects(caption));
            EXPECT_FALSE(label.intersects(floor.scale_bar_box()));
            EXPECT_TRUE(QRectF(floor.rect()).contains(label)) << "cut by the edge";
        }
    }
}

TEST(FloorView, JoinsTheRobotViewOnlyWithATwin) {
    RobotView plain(std::make_shared<sim::RobotModel>());
    EXPECT_EQ(plain.findChild<FloorView*>(), nullptr);

    auto model = std::make_shared<sim::RobotModel>();
    model->set_twin(std::make_shared<sim::LiveTwin>());
    RobotView view(model);
    FloorView* floor = shown_floor(view);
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
    power_nine(*model, start);
    crawl(*model, start, 3);
    RobotView view(model);
    FloorView* floor = shown_floor(view);
    ASSERT_NE(floor, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return floor->picture().path_mm > 100; }));
    EXPECT_GT(std::hypot(floor->picture().body.front().x, floor->picture().body.front().y), 100);
    // The floor has most of the left column, below the top view.
    EXPECT_GT(floor->height(), view.height() / 2);
    EXPECT_GT(floor->width(), view.width() / 2);

    floor->reset_button().click();
    const sim::TwinPicture& p = floor->picture();
    ASSERT_FALSE(p.body.empty());
    EXPECT_NEAR(p.body.front().x, 0, 1.0);
    EXPECT_NEAR(p.body.front().y, 0, 1.0);
    EXPECT_LT(p.path_mm, 5);
    EXPECT_LE(p.trail.size(), 2u);
}

// At its smallest size (beside the console on a 1366x768 screen) the view
// still shows all of what it shows when wide: the top view's legend whole,
// the floor's caption clear of the floor's buttons and no wider than the
// floor, and the replay row's readout below its buttons. Wide, the readout
// sits beside them.
TEST(RobotViewAtItsSmallestSize, ShowsAllItShowsWhenWide) {
    auto model = std::make_shared<sim::RobotModel>();
    model->set_twin(std::make_shared<sim::LiveTwin>());
    const Clock::time_point start = Clock::now() - 3s;
    power_nine(*model, start);
    crawl(*model, start, 3);
    RobotView view(model);
    view.resize(RobotView::kSmallestSize);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    FloorView* floor = view.findChild<FloorView*>();
    ASSERT_NE(floor, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return floor->picture().speed_mm_s > 10; }));

    // The legend's last swatch lies whole in the top view, not partly under the table.
    EXPECT_GE(testing::off_swatch_width(view), 20);

    const QRect caption = floor->caption_rect();
    EXPECT_TRUE(floor->rect().contains(caption)) << caption.width() << " wide in " << floor->width();
    EXPECT_FALSE(caption.intersects(floor->follow_box().geometry()));
    EXPECT_FALSE(caption.intersects(floor->reset_button().geometry()));

    ReplayBar* bar = &view.replay_bar();
    for (QWidget* w :
         std::initializer_list<QWidget*>{&bar->open_button(), &bar->play_button(), &bar->speed_box(),
                                         &bar->live_button(), &bar->position_label()})
        EXPECT_TRUE(bar->rect().contains(w->geometry())) << w->accessibleName().toStdString();
    EXPECT_GE(bar->position_label().geometry().top(), bar->play_button().geometry().bottom());

    view.resize(1400, 800);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->width() == 1400; }));
    const QRect play = bar->play_button().geometry();
    const QRect readout = bar->position_label().geometry();
    EXPECT_TRUE(readout.top() < play.bottom() && readout.bottom() > play.top()) << "beside the buttons";
    EXPECT_GT(readout.left(), bar->live_button().geometry().right());
}

// A snake at rest draws nothing new: the floor repaints only for a change.
TEST(FloorView, StaysStillWhileTheSnakeRests) {
    auto model = std::make_shared<sim::RobotModel>();
    model->set_twin(std::make_shared<sim::LiveTwin>());
    model->on_frame("SO", Clock::now());
    model->on_frame("SE00", Clock::now());
    model->on_frame(sw(0, 20), Clock::now());
    RobotView view(model);
    FloorView* floor = shown_floor(view);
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

namespace snake {
namespace {

// A straight run goes the way the head looked at the start: the heading
// reads about 0°, whatever angle the undulating body's own axis has; a
// steady turn to the right (a positive offset on every joint, as the
// Drive's Turn gives) reads clockwise, positive.
TEST(FloorHeading, IsTheDirectionOfTravelFromTheStartsHeadDirection) {
    const struct {
        const char* name;
        double turn_deg;
        double lo, hi;
    } cases[] = {{"straight", 0, -8, 8}, {"turning right", 6, 5, 180}, {"turning left", -6, -180, -5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::RobotModel model;
        auto twin = std::make_shared<sim::LiveTwin>();
        model.set_twin(twin);
        const Clock::time_point start = Clock::now() - 8s;
        power_nine(model, start);
        crawl(model, start, 8, c.turn_deg);
        const sim::TwinPicture p = twin->picture(start + 8s);
        ASSERT_TRUE(p.travel_deg.has_value());
        EXPECT_GT(p.path_mm, 200) << "it crawled";
        EXPECT_GE(*p.travel_deg, c.lo);
        EXPECT_LE(*p.travel_deg, c.hi);
    }
}

// Zoomed in far enough that the snake would crawl out of the view, the
// camera keeps its head inside; without Follow the camera stays put.
TEST(FloorView, FollowKeepsTheHeadInView) {
    for (const bool follow : {true, false}) {
        SCOPED_TRACE(follow ? "following" : "not following");
        auto model = std::make_shared<sim::RobotModel>();
        model->set_twin(std::make_shared<sim::LiveTwin>());
        const Clock::time_point start = Clock::now();
        power_nine(*model, start);
        RobotView view(model);
        FloorView* floor = shown_floor(view);
        ASSERT_NE(floor, nullptr);
        EXPECT_TRUE(floor->follow_box().isChecked()) << "on by default";
        EXPECT_EQ(floor->follow_box().accessibleName(), QStringLiteral("Follow"));
        EXPECT_EQ(floor->follow_box().accessibleDescription(), floor->follow_box().toolTip());
        floor->follow_box().setChecked(follow);
        QTest::keyClick(floor, Qt::Key_Plus);
        EXPECT_NEAR(floor->zoom(), FloorView::kZoomStep, 1e-9) << "+ zooms in";
        floor->zoom_by(8);
        for (int i = 0; i < 9; ++i) model->on_frame(sw(i, 0), Clock::now());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !floor->picture().body.empty(); }));
        const sim::FloorPoint first = floor->camera().centre;
        // Four seconds of crawling, fed as they happen.
        int outside = 0;
        for (int round = 1; round <= 40; ++round) {
            const double phase = 2 * std::numbers::pi * round * 0.1 / 2.0;
            for (int i = 0; i < 9; ++i)
                model->on_frame(sw(i, 30 * std::sin(phase - i * 40 * std::numbers::pi / 180)), Clock::now());
            QTest::qWait(100);
            const sim::TwinPicture& p = floor->picture();
            if (p.body.empty()) continue;
            if (!QRectF(floor->rect()).contains(floor->camera().to_screen(p.body.front(), floor->size())))
                ++outside;
        }
        const sim::FloorPoint last = floor->camera().centre;
        const double camera_moved = std::hypot(last.x - first.x, last.y - first.y);
        ASSERT_GT(floor->picture().path_mm, 150) << "it crawled";
        if (follow) {
            EXPECT_EQ(outside, 0) << "the head left the view";
            EXPECT_GT(camera_moved, 50);
        } else {
            EXPECT_EQ(camera_moved, 0);
        }
    }
}

}  // namespace
}  // namespace snake
