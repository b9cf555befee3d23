#pragma once
// Windows drawn side by side into one picture, for looking at the program
// without a screen grabber.
#include <QList>
#include <QPixmap>
#include <QWidget>

namespace snake::ui {

QPixmap side_by_side(const QList<QWidget*>& windows);

}  // namespace snake::ui
