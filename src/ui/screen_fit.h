#pragma once
// Windows open inside the available area of their screen (the screen less
// its panels and task bars). The geometry is plain rectangles, so that it can
// be tried on any screen; the window helpers below apply it to real windows.
// Header-only: the Robot view places itself with it too, without the rest of
// this library.
#include "ui/vcl_style.h"

#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace snake::ui {

// `window`, an outer rectangle (frame included), moved just far enough to lie
// inside `available`. A window that may be resized (`smallest` given) first
// shrinks to the available size, never below `smallest`. Whatever is still
// too large keeps its top left corner, and so its title bar, on the screen.
inline QRect fit_into(QRect window, const QRect& available, const QSize& smallest = {}) {
    if (smallest.isValid()) {
        window.setWidth(std::min(window.width(), std::max(available.width(), smallest.width())));
        window.setHeight(std::min(window.height(), std::max(available.height(), smallest.height())));
    }
    auto along = [](int start, int length, int room_start, int room) {
        return length >= room ? room_start : std::clamp(start, room_start, room_start + room - length);
    };
    window.moveTo(along(window.x(), window.width(), available.x(), available.width()),
                  along(window.y(), window.height(), available.y(), available.height()));
    return window;
}

// Where a resizable window that wants the outer size `wanted` (at least
// `smallest`) opens beside `anchor`, `gap` pixels off, tops aligned: on the
// side with more room, the right one when equal, narrowed to that room if need
// be. When neither side has room for `smallest`, it goes where it fits.
inline QRect place_beside(const QRect& anchor, const QSize& wanted, const QSize& smallest,
                          const QRect& available, int gap) {
    const int right_start = anchor.x() + anchor.width() + gap;
    const int right = std::min(wanted.width(), available.x() + available.width() - right_start);
    const int left = std::min(wanted.width(), anchor.x() - gap - available.x());
    QRect window(QPoint(right_start, anchor.y()), wanted);
    if (std::max(right, left) >= smallest.width()) {
        if (right >= left)
            window.setWidth(right);
        else
            window = QRect(anchor.x() - gap - left, anchor.y(), left, wanted.height());
    }
    return fit_into(window, available, smallest);
}

// The frame around a top-level window: as the window system reports it once
// it has framed the window, until then the designed one.
inline QMargins frame_margins(const QWidget* window) {
    if (const QWindow* handle = window->windowHandle()) {
        const QMargins reported = handle->frameMargins();
        if (!reported.isNull()) return reported;
    }
    constexpr int kSide = kFrameWidth / 2;
    return {kSide, kFrameHeight - kSide, kSide, kSide};
}

// A top-level window's outer rectangle; pos() is the frame's corner.
inline QRect outer_geometry(const QWidget* window) {
    return {window->pos(), window->size().grownBy(frame_margins(window))};
}

// Moves a window that would reach beyond the available area of its screen
// just far enough back in. Its size stays: the layouts are pixel-designed.
// A widget held in another window (a panel of the workbench) stays where its
// holder lays it out.
inline void keep_on_screen(QWidget* window) {
    if (!window->isWindow()) return;
    const QRect outer = outer_geometry(window);
    const QRect fitted = fit_into(outer, window->screen()->availableGeometry());
    if (fitted.topLeft() != outer.topLeft()) window->move(fitted.topLeft());
}

}  // namespace snake::ui
