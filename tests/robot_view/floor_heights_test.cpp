// What the floor draws of a twin that measures heights: lifted links apart
// from touching ones, the side view below the floor, and the marks loaded
// contacts leave, all from pictures made by hand.
#include "robot_view/floor_view.h"
#include "robot_view/replay_bar.h"
#include "robot_view/robot_view.h"

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace snake {
namespace {

const QColor kTrackColour(0xa8, 0x96, 0x78);
const QColor kPitchColour(0xc8, 0x64, 0x14);
const QColor kFloorLine(0xb8, 0xae, 0x98);

// Five modules of 100 mm lying straight along the floor's x, the head's
// front end at the origin looking along +x; a short trail behind the head.
sim::TwinPicture lying_straight() {
    sim::TwinPicture p;
    p.modules = 5;
    p.body_length_mm = 600;
    for (int i = 0; i < p.modules + 2; ++i) p.body.push_back({-100.0 * i, 0});
    p.centre = {-300, 0};
    p.trail = {{-2, 0}, {-1, 0}, {0, 0}};
    return p;
}

// The same body as a three-dimensional twin has it at rest: every point at
// the body's half height, no link lifted, every joint a yaw joint.
sim::TwinPicture resting_in_3d() {
    sim::TwinPicture p = lying_straight();
    p.body_z_mm.assign(p.body.size(), 15);
    p.link_lift_mm.assign(p.body.size() - 1, 0);
    p.axes.assign(std::size_t(p.modules), JointAxis::Yaw);
    return p;
}

QImage rgb(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

// What is on the screen where the widget is (what its partial repaints
// left), and what a whole repaint of it gives.
QImage on_screen(QWidget& w) {
    const QPoint at = w.mapTo(w.window(), QPoint(0, 0));
    return rgb(w.screen()->grabWindow(w.window()->winId(), at.x(), at.y(), w.width(), w.height()).toImage());
}

int differing_pixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++differ;
    return differ;
}

std::vector<QPoint> pixels_of(const QImage& image, const QColor& colour) {
    std::vector<QPoint> found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour) found.emplace_back(x, y);
    return found;
}

// The paint events a widget gets: how many, and the region of each.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* w) { w->installEventFilter(this); }
    std::vector<QRegion> regions;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

struct ShownFloor {
    FloorView floor{nullptr};
    explicit ShownFloor(QSize size) {
        floor.stop_own_timer();
        floor.resize(size);
        floor.show();
    }
    QPointF at(sim::FloorPoint q) const { return floor.camera().to_screen(q, floor.size()); }
};

// A floor inside a window, as the Robot view holds it: it shares the
// window with the side view it makes.
struct HostedFloor {
    QWidget host;
    FloorView floor{nullptr, &host};
    explicit HostedFloor(QSize size) {
        host.resize(size);
        floor.stop_own_timer();
        floor.share(QRectF(host.rect()), 10);
        host.show();
    }
};

QPoint pixel(QPointF p) { return {int(std::floor(p.x())), int(std::floor(p.y()))}; }

// A link lifted more than the threshold looks unlike a touching one, on
// the floor and in the legend; one barely off the floor (the contact
// settling) is drawn as touching, and no legend names lifted links then.
TEST(FloorLifts, ALiftedLinkIsDrawnApartFromTouchingOnes) {
    const struct {
        const char* name;
        double lift_mm;
        bool lifted;
    } cases[] = {{"resting", 0, false}, {"settling", 1.5, false}, {"lifted", 20, true}, {"high", 80, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShownFloor shown(QSize(800, 600));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.floor));
        sim::TwinPicture p = resting_in_3d();
        p.link_lift_mm[2] = c.lift_mm;
        p.body_z_mm[2] = p.body_z_mm[3] = 15 + c.lift_mm;
        shown.floor.show_picture(p);
        const QImage image = rgb(shown.floor.grab().toImage());
        const auto middle_of = [&](std::size_t link) {
            const sim::FloorPoint a = p.body[link], b = p.body[link + 1];
            return image.pixelColor(pixel(shown.at({(a.x + b.x) / 2, (a.y + b.y) / 2})));
        };
        const QColor touching = middle_of(1);
        EXPECT_EQ(middle_of(4), touching) << "two touching links alike";
        EXPECT_EQ(middle_of(2) != touching, c.lifted);
        EXPECT_EQ(!shown.floor.legend_box().isEmpty(), c.lifted);
        if (c.lifted) {
            // The legend's swatch shows the lifted link's inside.
            const QRect legend = shown.floor.legend_box().toAlignedRect();
            const QColor inside = middle_of(2);
            int in_legend = 0;
            for (const QPoint& q : pixels_of(image, inside)) in_legend += legend.contains(q) ? 1 : 0;
            EXPECT_GT(in_legend, 5);
        }
    }
}

// Links that lift and set down again while the body crawls: what the
// partial repaints leave on screen (shadows included) is what a whole
// repaint gives.
TEST(FloorLifts, LinksThatLiftAndSetDownLeaveNothingBehind) {
    ShownFloor shown(QSize(900, 700));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.floor));
    PaintRecorder paints(&shown.floor);
    sim::TwinPicture p = resting_in_3d();
    for (int step = 0; step < 24; ++step) {
        sim::TwinPicture now = p;
        for (sim::FloorPoint& q : now.body) q.x += 6 * step;
        for (int i = 1; i <= step; ++i) now.trail.push_back({6.0 * i, 0});
        // Every other link lifted, high enough for the largest shadow, by turns.
        for (std::size_t link = 0; link < now.link_lift_mm.size(); ++link)
            now.link_lift_mm[link] = (link + std::size_t(step)) % 2 == 0 ? 80 : 0;
        shown.floor.show_picture(now);
        QApplication::processEvents();
    }
    std::size_t partial = 0;
    for (const QRegion& r : paints.regions)
        if (r.boundingRect() != shown.floor.rect()) ++partial;
    EXPECT_GT(partial, 15u);
    EXPECT_EQ(differing_pixels(on_screen(shown.floor), rgb(shown.floor.grab().toImage())), 0)
        << "pixels left over";
}

// The legend names lifted links and tracks beside the scale bar, or above
// it on a narrow floor: whole inside the floor, clear of the scale bar, the
// caption and the grid's labels.
TEST(FloorLifts, TheLegendStaysInsideTheFloorClearOfWhatIsWritten) {
    for (const QSize size : {QSize(800, 600), QSize(220, 420)}) {
        SCOPED_TRACE(size.width());
        ShownFloor shown(size);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.floor));
        sim::TwinPicture p = resting_in_3d();
        p.link_lift_mm[1] = 25;
        p.tracks = {{-250, 120}, {-150, -120}};
        shown.floor.show_picture(p);
        shown.floor.grab();  // a whole paint
        const QRectF legend = shown.floor.legend_box();
        ASSERT_FALSE(legend.isEmpty());
        EXPECT_TRUE(QRectF(shown.floor.rect()).contains(legend));
        EXPECT_FALSE(legend.intersects(shown.floor.scale_bar_box()));
        EXPECT_FALSE(legend.intersects(QRectF(shown.floor.caption_rect())));
        for (const QRectF& label : shown.floor.grid_label_boxes()) EXPECT_FALSE(label.intersects(legend));
    }
}

// A three-dimensional twin whose robot lies at rest and has no pitch
// joint draws the floor exactly as a flat twin does, and brings no side view.
TEST(FloorLifts, ARestingYawRobotDrawsAsWithoutHeights) {
    HostedFloor hosted(QSize(900, 900));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hosted.host));
    FloorView& floor = hosted.floor;
    floor.show_picture(lying_straight());
    const QRect flat_place = floor.geometry();
    const QImage flat = rgb(floor.grab().toImage());
    floor.show_picture(resting_in_3d());
    QApplication::processEvents();
    EXPECT_EQ(floor.geometry(), flat_place);
    ASSERT_NE(floor.side_view(), nullptr);
    EXPECT_TRUE(floor.side_view()->isHidden());
    EXPECT_EQ(differing_pixels(rgb(floor.grab().toImage()), flat), 0);
}

// Where the side view's pitch joints are drawn: the centres of its two
// dots, from the tail's side first.
std::vector<QPointF> pitch_dots(const QImage& image) {
    const std::vector<QPoint> found = pixels_of(image, kPitchColour);
    if (found.empty()) return {};
    int low = image.width(), high = 0;
    for (const QPoint& q : found) low = std::min(low, q.x()), high = std::max(high, q.x());
    const double split = (low + high) / 2.0;
    QPointF sum[2];
    int count[2] = {0, 0};
    for (const QPoint& q : found) {
        const int side = q.x() < split ? 0 : 1;
        sum[side] += QPointF(q) + QPointF(0.5, 0.5);
        ++count[side];
    }
    if (count[0] == 0 || count[1] == 0) return {};
    return {sum[0] / count[0], sum[1] / count[1]};
}

// The floor line's row, found down the strip's left part.
int floor_line_row(const QImage& image) {
    for (int y = image.height() - 1; y >= 0; --y)
        if (image.pixelColor(20, y) == kFloorLine) return y;
    return -1;
}

// The side view is there only while the picture has heights and something
// a top view cannot show (a pitch joint, a lifted link); it takes a strip
// below the floor, which keeps its top and its buttons, and draws each
// pitch joint at its height at the scale it draws lengths with.
TEST(SideView, AppearsOnlyWithHeightsAndShowsAPitchJointsLift) {
    HostedFloor hosted(QSize(1000, 900));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&hosted.host));
    QWidget& host = hosted.host;
    FloorView& floor = hosted.floor;
    SideView* side = floor.side_view();
    ASSERT_NE(side, nullptr);
    const QRect floor_alone = floor.geometry();
    const QRect reset_alone = floor.reset_button().geometry();

    // Pitch joints 1 and 3 (body points 2 and 4) raised to 60 and 20 mm.
    sim::TwinPicture flat = lying_straight();
    flat.axes = {JointAxis::Yaw, JointAxis::Pitch, JointAxis::Yaw, JointAxis::Pitch, JointAxis::Yaw};
    floor.show_picture(flat);
    QApplication::processEvents();
    EXPECT_TRUE(side->isHidden()) << "no heights";
    EXPECT_EQ(floor.geometry(), floor_alone);

    sim::TwinPicture raised = resting_in_3d();
    raised.axes = flat.axes;
    raised.body_z_mm[2] = 60;
    raised.body_z_mm[4] = 20;
    floor.show_picture(raised);
    ASSERT_TRUE(QTest::qWaitFor([&] { return side->isVisible(); }));
    EXPECT_EQ(side->accessibleName(), SideView::caption());
    EXPECT_FALSE(side->accessibleDescription().isEmpty());
    EXPECT_EQ(floor.geometry().top(), floor_alone.top());
    EXPECT_EQ(floor.reset_button().geometry(), reset_alone);
    EXPECT_GT(side->geometry().top(), floor.geometry().bottom()) << "below the floor";
    EXPECT_TRUE(host.rect().contains(side->geometry()));

    const QImage image = rgb(side->grab().toImage());
    const std::vector<QPointF> dots = pitch_dots(image);
    ASSERT_EQ(dots.size(), 2u) << "a dot for each pitch joint";
    const int floor_y = floor_line_row(image);
    ASSERT_GT(floor_y, 0) << "a floor line";
    // Joint 1 is nearer the head, which is to the right; the two are 200 mm apart.
    const double apart_px = dots[1].x() - dots[0].x();
    ASSERT_GT(apart_px, 50);
    const double mm = 200 / apart_px;
    EXPECT_NEAR((floor_y + 0.5 - dots[1].y()) * mm, 60, 2 * mm + 1) << "joint 1's height";
    EXPECT_NEAR((floor_y + 0.5 - dots[0].y()) * mm, 20, 2 * mm + 1) << "joint 3's height";

    // The body rises and falls and slides along: the strip repaints only
    // round the body, and leaves nothing of where it was.
    PaintRecorder paints(side);
    for (int step = 0; step < 30; ++step) {
        sim::TwinPicture moving = raised;
        for (std::size_t i = 0; i < moving.body.size(); ++i) {
            moving.body[i].x += 40 * (step % 5);
            moving.body_z_mm[i] = 15 + (step % 2 == 1 && i % 2 == 0 ? 50 : 0);
        }
        floor.show_picture(moving);
        QApplication::processEvents();
    }
    EXPECT_GT(paints.regions.size(), 20u);
    EXPECT_EQ(differing_pixels(on_screen(*side), rgb(side->grab().toImage())), 0) << "pixels left over";

    // Back to a flat twin: the side view goes and the floor has its room again.
    floor.show_picture(flat);
    ASSERT_TRUE(QTest::qWaitFor([&] { return side->isHidden(); }));
    EXPECT_EQ(floor.geometry(), floor_alone);

    // A robot of yaw joints only brings it when a link lifts, and keeps it
    // while heights come, so that the floor does not jump.
    sim::TwinPicture yaw_only = resting_in_3d();
    floor.show_picture(yaw_only);
    QApplication::processEvents();
    EXPECT_TRUE(side->isHidden());
    yaw_only.link_lift_mm[0] = 30;
    yaw_only.body_z_mm[0] = 45;
    floor.show_picture(yaw_only);
    EXPECT_FALSE(side->isHidden());
    floor.show_picture(resting_in_3d());
    EXPECT_FALSE(side->isHidden());
}

// In the Robot view the strip comes out of the floor's foot: inside the
// window, clear of the replay row and the readouts, and no control moves.
TEST(SideView, InTheRobotViewMovesNoControl) {
    auto model = std::make_shared<sim::RobotModel>();
    model->set_twin(std::make_shared<sim::LiveTwin>());
    RobotView view(model);
    view.resize(view.sizeHint());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    FloorView* floor = view.floor();
    ASSERT_NE(floor, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return floor->isVisible() && floor->geometry().top() > view.height() / 3; }));
    std::vector<QWidget*> controls{&floor->reset_button(), &floor->follow_box()};
    ReplayBar& bar = view.replay_bar();
    for (QWidget* w : std::initializer_list<QWidget*>{&bar.open_button(), &bar.play_button(),
                                                      &bar.speed_box(), &bar.live_button()})
        controls.push_back(w);
    std::vector<QRect> before;
    for (QWidget* w : controls) before.emplace_back(w->mapTo(&view, QPoint(0, 0)), w->size());
    const QRect floor_before = floor->geometry();

    // Shown, and checked before the view's next tick reads its own (idle) twin again.
    sim::TwinPicture raised = resting_in_3d();
    raised.axes[1] = JointAxis::Pitch;
    raised.body_z_mm[2] = 60;
    floor->show_picture(raised);
    SideView* side = floor->side_view();
    ASSERT_NE(side, nullptr);
    ASSERT_FALSE(side->isHidden());
    EXPECT_TRUE(view.rect().contains(side->geometry()));
    EXPECT_GT(side->geometry().top(), floor->geometry().bottom());
    EXPECT_FALSE(side->geometry().intersects(bar.geometry()));
    EXPECT_FALSE(side->geometry().intersects(view.readout_rect()));
    EXPECT_EQ(floor->geometry().top(), floor_before.top());
    EXPECT_EQ(side->geometry().bottom(), floor_before.bottom()) << "in the floor's room";
    for (std::size_t i = 0; i < controls.size(); ++i)
        EXPECT_EQ(QRect(controls[i]->mapTo(&view, QPoint(0, 0)), controls[i]->size()), before[i])
            << controls[i]->accessibleName().toStdString();
}

// A sidewinder's contacts leave two parallel tracks. Each frame a mark is
// pressed into each, and past 40 the oldest are let go, as the twin bounds
// them. What the partial repaints leave on screen is what a whole repaint
// gives; each kept point has its mark, a point let go has none, and after
// a reset no mark is left.
TEST(FloorTracks, MarksAreWhereTheContactsPressedAndGoWithThem) {
    ShownFloor shown(QSize(900, 700));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.floor));
    PaintRecorder paints(&shown.floor);
    sim::TwinPicture p = resting_in_3d();
    shown.floor.show_picture(p);
    QApplication::processEvents();
    const QRect whole = shown.floor.rect();
    std::vector<sim::FloorPoint> pressed;
    for (int step = 0; step < 60; ++step) {
        for (const double y : {150.0, -150.0}) pressed.push_back({-600.0 + 12 * step, y});
        p.tracks.assign(pressed.end() - std::ptrdiff_t(std::min<std::size_t>(pressed.size(), 40)),
                        pressed.end());
        p.tracks_dropped = pressed.size() - p.tracks.size();
        shown.floor.show_picture(p);
        QApplication::processEvents();
    }
    std::size_t partial = 0;
    for (const QRegion& r : paints.regions)
        if (r.boundingRect() != whole) ++partial;
    EXPECT_GT(partial, 40u) << "marks were repainted square by square";
    const QImage screen = on_screen(shown.floor);
    EXPECT_EQ(differing_pixels(screen, rgb(shown.floor.grab().toImage())), 0) << "pixels left over";
    for (std::size_t i = 0; i < pressed.size(); ++i) {
        const bool kept = i >= p.tracks_dropped;
        EXPECT_EQ(screen.pixelColor(pixel(shown.at(pressed[i]) + QPointF(0.5, 0.5))) == kTrackColour, kept)
            << "point " << i;
    }

    // Reset: the marks go with the trail.
    sim::TwinPicture reset = resting_in_3d();
    reset.trail = {{0, 0}};
    shown.floor.show_picture(reset);
    QApplication::processEvents();
    const QImage after = on_screen(shown.floor);
    EXPECT_TRUE(pixels_of(after, kTrackColour).empty());
    EXPECT_TRUE(shown.floor.legend_box().isEmpty());
}

// However many points the twin keeps, the floor draws the newest
// kMostTrackMarks: one more pressed, the oldest drawn goes from the screen.
TEST(FloorTracks, OnlyTheNewestAreDrawn) {
    ShownFloor shown(QSize(1200, 1000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.floor));
    // A lattice of points 10 mm apart beside the body, clear of the caption.
    std::vector<sim::FloorPoint> lattice;
    const std::size_t most = FloorView::kMostTrackMarks;
    for (std::size_t i = 0; i < most + 10; ++i)
        lattice.push_back({-800.0 + 10 * double(i % 100), 250.0 + 10 * double(i / 100)});
    sim::TwinPicture p = resting_in_3d();
    p.tracks.assign(lattice.begin(), lattice.begin() + std::ptrdiff_t(most));
    shown.floor.show_picture(p);
    QApplication::processEvents();
    const auto marked = [&](const QImage& image, std::size_t i) {
        return image.pixelColor(pixel(shown.at(lattice[i]) + QPointF(0.5, 0.5))) == kTrackColour;
    };
    QImage screen = on_screen(shown.floor);
    EXPECT_TRUE(marked(screen, 0));
    EXPECT_TRUE(marked(screen, most - 1));

    p.tracks = lattice;
    shown.floor.show_picture(p);
    QApplication::processEvents();
    screen = on_screen(shown.floor);
    EXPECT_EQ(differing_pixels(screen, rgb(shown.floor.grab().toImage())), 0) << "pixels left over";
    for (std::size_t i = 0; i < 10; ++i) EXPECT_FALSE(marked(screen, i)) << "point " << i;
    for (std::size_t i = 10; i < lattice.size(); i += 97) EXPECT_TRUE(marked(screen, i)) << "point " << i;
    EXPECT_TRUE(marked(screen, lattice.size() - 1));
}

// Nothing new, nothing painted; one new mark repaints its square, the
// moving body and the figures, not the whole floor.
TEST(FloorTracks, ANewMarkRepaintsLittle) {
    ShownFloor shown(QSize(900, 700));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.floor));
    sim::TwinPicture p = resting_in_3d();
    p.tracks = {{-300, 200}};
    shown.floor.show_picture(p);
    QApplication::processEvents();
    PaintRecorder paints(&shown.floor);
    shown.floor.show_picture(p);
    QApplication::processEvents();
    EXPECT_TRUE(paints.regions.empty()) << "the same picture again";

    const sim::FloorPoint mark{-100, -250};
    p.tracks.push_back(mark);
    shown.floor.show_picture(p);
    QApplication::processEvents();
    ASSERT_EQ(paints.regions.size(), 1u);
    const QRegion& region = paints.regions.front();
    EXPECT_TRUE(region.contains(pixel(shown.at(mark))));
    long area = 0;
    for (const QRect& r : region) area += long(r.width()) * r.height();
    EXPECT_LT(area, 900L * 700 / 4);
}

}  // namespace
}  // namespace snake
