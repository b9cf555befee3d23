#pragma once
// The physics twin on its floor: a grid labelled in millimetres, a scale
// bar, the snake where the twin has it, its head's trail, and what it has
// done: distance, heading, speed over the last five seconds (and per cycle
// of the first joint's swing). "Reset position" puts it back at the origin.
// A twin that measures heights also has its lifted links drawn pale on a
// shadow, the marks its loaded contacts pressed into the floor, and, in a
// strip below the floor, the body seen from the side.
//
// The view fills whatever room it is given. With "Follow" ticked (the
// default) the camera keeps the head in view; the mouse wheel and the + and
// − keys zoom, and dragging the floor looks elsewhere (and stops following).
//
// It reads a LiveTwin, which steps the physics up to each reading, when its
// owner's refresh asks (or on its own timer when it has no such owner); it
// repaints only when the picture changed, and paints all of itself so that
// the window beneath never repaints for it.
#include "robot_view/text_stamps.h"
#include "sim/live_twin.h"

#include <QCheckBox>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QPushButton>
#include <QRectF>
#include <QRegion>
#include <QSizeF>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace snake {

// A link whose underside is higher than this above the floor is drawn as
// lifted: below it, the twin's contact settling reads as touching.
constexpr double kLiftedLinkMm = 2;
// Link `link` (head first) is lifted in `picture`; false where the twin
// measured no lifts.
bool link_lifted(const sim::TwinPicture& picture, std::size_t link);

// Where the floor is seen from: the floor point at the middle of the view
// and the pixels per millimetre. Floor x runs to the right, y up.
struct FloorCamera {
    sim::FloorPoint centre;
    double pixels_per_mm = 1;

    QPointF to_screen(sim::FloorPoint p, QSizeF view) const {
        return {view.width() / 2 + (p.x - centre.x) * pixels_per_mm,
                view.height() / 2 - (p.y - centre.y) * pixels_per_mm};
    }
};

// The camera moved just enough that `point` lies inside the view less a
// margin of `margin` (a fraction of each side) all round: it stays still
// while the point is well inside, and so the grid does too.
FloorCamera keep_in_view(FloorCamera camera, sim::FloorPoint point, QSizeF view, double margin);

// A round length (1, 2 or 5 times a power of ten) in millimetres that is at
// least `least_px` long on the screen at this scale.
double round_length_mm(double pixels_per_mm, double least_px);

// The body seen from the side, along its mean axis (the head to the right):
// distance along that axis across, height up, at one scale both ways, over
// a floor line; pitch joints are dots, yaw joints plain, lifted links pale
// as on the floor. The floor view places it below itself and feeds it.
class SideView : public QWidget {
    Q_OBJECT
public:
    explicit SideView(QWidget* parent = nullptr);

    // Its caption, which is also its name for screen readers.
    static QString caption();
    // The picture has heights for each body point.
    static bool has_heights(const sim::TwinPicture& picture);
    // Something only a side view shows: a pitch joint, or a lifted link.
    static bool shows_more_than_the_floor(const sim::TwinPicture& picture);

    // Draws the body of `picture`, repainting only where it moved.
    void show_picture(const sim::TwinPicture& picture);
    std::uint64_t frames_drawn() const { return frames_drawn_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The body as the side sees it: mm along the mean axis and up.
    struct Profile {
        std::vector<QPointF> points;  // (along, height) in mm, head first
        std::vector<bool> lifted;     // per link
        std::vector<bool> pitch;      // per joint
        double length_mm = 0;
        double thickness_mm = 0;
    };
    // Where the profile is drawn at this size: pixels per mm and the floor line's height.
    struct Scale {
        double pixels_per_mm = 1;
        double floor_y = 0;
        QPointF at(QPointF mm, double width) const {
            return {width / 2 + mm.x() * pixels_per_mm, floor_y - mm.y() * pixels_per_mm};
        }
    };
    static Profile profile_of(const sim::TwinPicture& picture);
    Scale scale_for(const Profile& profile) const;
    // What drawing `profile` covers, in the view's coordinates.
    QRect covered(const Profile& profile) const;

    Profile profile_;
    TextStamps stamps_;
    std::uint64_t frames_drawn_ = 0;
};

class FloorView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshIntervalMs = 33;
    static constexpr double kZoomStep = 1.25;
    static constexpr double kMinZoom = 0.05;
    static constexpr double kMaxZoom = 50;
    // The head stays inside the view less this share of each side.
    static constexpr double kFollowMargin = 0.15;
    // Grid lines are at least this far apart on the screen.
    static constexpr double kLeastGridPx = 48;

    // What time it is for the twin: the wall clock for the live robot, a
    // recording's own while it is replayed.
    using TimeSource = std::function<sim::LiveTwin::Clock::time_point()>;

    // Track marks drawn at most: the newest ones.
    static constexpr std::size_t kMostTrackMarks = 6000;

    // With a parent, the side view is made too, as the floor's sibling.
    explicit FloorView(std::shared_ptr<sim::LiveTwin> twin, QWidget* parent = nullptr, TimeSource clock = {});
    ~FloorView() override;

    // Takes the lower part of area (in the parent's coordinates) with gap
    // above it and returns what is left above for the parent's own drawing.
    // The side view, while shown, has a strip at the foot of that part.
    QRectF share(const QRectF& area, double gap);

    // Reads the twin and repaints if the picture changed. The owner that
    // calls it on its own refresh stops the view's timer, so that both
    // repaint on the same tick.
    void refresh();
    // Shows `next` as the latest picture, repainting only what changed.
    void show_picture(sim::TwinPicture next);
    void stop_own_timer() { refresh_timer_.stop(); }

    QPushButton& reset_button() { return reset_; }
    QCheckBox& follow_box() { return follow_; }
    // The latest picture, as last read.
    const sim::TwinPicture& picture() const { return picture_; }
    std::uint64_t frames_drawn() const { return frames_drawn_; }

    // 1 shows about three body lengths across the shorter side.
    double zoom() const { return zoom_; }
    void zoom_by(double factor);
    FloorCamera camera() const;
    // The grid's spacing as drawn now.
    double grid_mm() const;
    // The caption's box as drawn now, in the view's coordinates.
    QRect caption_rect() const { return caption_rect(picture_); }
    // As last painted: the scale bar's box and where the grid's labels went.
    QRectF scale_bar_box() const { return scale_bar_box_; }
    const std::vector<QRectF>& grid_label_boxes() const { return label_boxes_; }
    // The legend of lifted links and track marks, as last painted; empty
    // when neither is drawn.
    QRectF legend_box() const { return legend_box_; }
    // The side view, made when the floor has a parent; shown while the
    // picture has heights and once it had a pitch joint or a lifted link.
    SideView* side_view() const { return side_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double pixels_per_mm() const;
    // The whole body in the middle of the view.
    void centre_on_body();
    // The part of the floor between the caption and the scale bar (and the
    // legend), where the followed head is kept.
    QRectF clear_of_captions() const;
    void follow();
    QPointF caption_at() const;
    QStringList caption_lines(const sim::TwinPicture& pic) const;
    QRect caption_rect(const sim::TwinPicture& pic) const;
    // What drawing `pic` covers that changes from one picture to the next,
    // piece by piece: each stretch of the body, the head, the trail's end,
    // the caption, and each run of trail points in `trail_runs`.
    QRegion moving_part(const sim::TwinPicture& pic,
                        const std::vector<std::vector<sim::FloorPoint>>& trail_runs) const;
    // Every how many trail points one is drawn: about a pixel apart.
    std::size_t trail_stride() const;
    // The square a track mark fills.
    QRect track_mark(sim::FloorPoint point) const;
    // Shows or hides the side view as `picture_` asks, laying both out again.
    void place_side_view();

    std::shared_ptr<sim::LiveTwin> twin_;
    TimeSource clock_;
    QTimer refresh_timer_;
    QPushButton reset_;
    QCheckBox follow_;
    sim::TwinPicture picture_;
    QPixmap background_;         // the rounded floor for this size
    mutable TextStamps stamps_;  // also measures what a repaint will cover
    sim::FloorPoint centre_;
    double zoom_ = 1;
    bool centred_ = false;
    std::optional<QPointF> dragged_from_;
    std::uint64_t frames_drawn_ = 0;
    QRectF scale_bar_box_;
    QRectF legend_box_;
    std::vector<QRectF> label_boxes_;
    QPointer<SideView> side_;
    bool side_wanted_ = false;
    // What share() was last given, to lay out again when the side view comes or goes.
    std::optional<std::pair<QRectF, double>> shared_;
};

// The lines the floor view writes under its title, one per figure.
QStringList floor_figures(const sim::TwinPicture& picture);

}  // namespace snake
