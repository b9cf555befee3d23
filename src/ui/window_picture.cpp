/*
 * Sizes one dark grey picture for the windows, then paints their grabs from left to right, tops
 * aligned.
 */
#include "ui/window_picture.h"

#include <QPainter>

#include <algorithm>

namespace snake::ui {

QPixmap side_by_side(const QList<QWidget*>& windows) {
    constexpr int kGap = 8;
    int width = 0, height = 0;
    for (QWidget* w : windows) {
        width += w->width() + kGap;
        height = std::max(height, w->height());
    }
    // An empty list still gives one pixel, because a painter cannot begin on a null pixmap.
    QPixmap picture(std::max(width, 1), std::max(height, 1));
    picture.fill(Qt::darkGray);
    QPainter painter(&picture);
    int x = 0;
    for (QWidget* w : windows) {
        painter.drawPixmap(x, 0, w->grab());
        x += w->width() + kGap;
    }
    return picture;
}

}  // namespace snake::ui
