#pragma once
// Where a window of the console opens, as plain rectangles (outer frames, in
// screen coordinates), so that the rule can be tried on any screen:
//   1. inside the available area of the screen;
//   2. over no control of the two designed windows while there is room
//      elsewhere (beside those windows where there is room for that), and
//      beside the other companion windows rather than on them;
//   3. as near the wanted place as that allows, at the wanted size where it
//      fits, else shrunk towards the smallest size the window allows;
//   4. where nothing is free: over the companions where it hides least of
//      them, never over a designed control; with no such place, covering as
//      few designed controls as it can.
#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

namespace snake::ui {

struct PlacementRequest {
    QSize wanted;    // outer size the window would like
    QSize smallest;  // outer size it can shrink to; invalid: it cannot shrink
    QPoint near;     // the top left corner it would like
    QRect available;
    std::vector<QRect> designed_windows;  // frames of the designed windows that are open
    std::vector<QRect> designed;          // their controls
    std::vector<QRect> companions;        // frames of the companion windows already open
    // Parts of companions the operator reads while the window is open (the
    // Robot view's status lines): where no place is free, covered last.
    std::vector<QRect> readouts;
    int gap = 8;  // kept free around every obstacle
};

QRect place_window(const PlacementRequest& request);

// The largest rectangles of `area` that touch none of `obstacles`.
std::vector<QRect> free_rectangles(const QRect& area, const std::vector<QRect>& obstacles);

// Where a window remembered at `corner` with outer `size` opens again: on the
// screen (available area) that holds most of it, else on `fallback`; its size
// bounded by `smallest` and that area, moved just far enough to lie inside.
// Any numbers are safe: they come from a settings file.
QRect restore_inside(QPoint corner, QSize size, const std::vector<QRect>& screens, const QRect& fallback,
                     const QSize& smallest);

// The workbench beside the main window (outer frame `main`): on the side
// with more room, the right one when equal, as high as the available area,
// `gap` pixels off the main window; where neither side leaves kLeastWidth,
// the whole available area.
inline constexpr int kLeastWorkbenchWidth = 400;
QRect workbench_beside(const QRect& main, const QRect& available, int gap);

}  // namespace snake::ui
