#pragma once
// What the Robot view draws, read off its picture.
#include "robot_view/floor_view.h"
#include "robot_view/robot_view.h"

#include <QColor>
#include <QImage>

#include <algorithm>

namespace snake::testing {

// How wide the legend's "servos off" swatch (22 pixels) is drawn in the top
// view, above the floor and clear of the table beside it: less when a part
// of it is covered, less than 1 when none of it shows.
inline int off_swatch_width(RobotView& view) {
    const QImage shot = view.grab().toImage();
    const FloorView* floor = view.floor();
    const int bottom = floor ? floor->geometry().top() : shot.height();
    const int column = floor ? floor->geometry().right() : shot.width() - 1;
    const QColor off(0xc4, 0xc4, 0xc4);
    int left = shot.width(), right = -1;
    for (int y = 0; y < bottom; ++y)
        for (int x = 0; x <= column; ++x)
            if (shot.pixelColor(x, y) == off) left = std::min(left, x), right = std::max(right, x);
    return right - left + 1;
}

}  // namespace snake::testing
