#pragma once
// With SNAKE_SCREENSHOT_DIR set, GUI tests keep pictures of their windows
// there, side by side, so that a person can look at what the test saw.
#include "ui/window_picture.h"

#include <QString>

namespace snake::testing {

inline void keep_picture(const QList<QWidget*>& windows, const QString& name) {
    const QByteArray dir = qgetenv("SNAKE_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        ui::side_by_side(windows).save(QString::fromLocal8Bit(dir) + u'/' + name + QStringLiteral(".png"));
}

}  // namespace snake::testing
