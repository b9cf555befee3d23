#pragma once
// The physics twin on its floor: a grid of 100 mm squares that follows the
// snake, the snake where the twin has it, its head's trail, and what it has
// done: distance, heading, speed over the last five seconds (and per cycle
// of the first joint's swing). "Reset position" puts it back at the origin.
//
// It reads a LiveTwin, which steps the physics up to each reading, on a
// timer; it repaints only when the picture changed, and paints all of itself
// so that the window beneath never repaints for it.
#include "sim/live_twin.h"

#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace snake {

class FloorView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshIntervalMs = 33;
    static constexpr double kGridMm = 100;

    explicit FloorView(std::shared_ptr<sim::LiveTwin> twin, QWidget* parent = nullptr);

    // Takes the lower part of area (in the parent's coordinates) with gap
    // above it and returns what is left above for the parent's own drawing.
    QRectF share(const QRectF& area, double gap);

    QPushButton& reset_button() { return reset_; }
    // The latest picture, as last read.
    const sim::TwinPicture& picture() const { return picture_; }
    std::uint64_t frames_drawn() const { return frames_drawn_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    std::shared_ptr<sim::LiveTwin> twin_;
    QTimer refresh_timer_;
    QPushButton reset_;
    sim::TwinPicture picture_;
    std::uint64_t frames_drawn_ = 0;
};

// The lines the floor view writes under its title, one per figure.
QStringList floor_figures(const sim::TwinPicture& picture);

}  // namespace snake
