#pragma once
// With SNAKE_SCREENSHOT_DIR set, GUI tests keep pictures of their windows
// there, so that a person can look at what the test saw.
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace snake::testing {

inline void keep_picture(QWidget* window, const QString& name) {
    const QByteArray dir = qgetenv("SNAKE_SCREENSHOT_DIR");
    if (!dir.isEmpty()) window->grab().save(QString::fromLocal8Bit(dir) + u'/' + name + QStringLiteral(".png"));
}

}  // namespace snake::testing
