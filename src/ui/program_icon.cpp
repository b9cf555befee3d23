/*
 * Builds one icon from four embedded picture sizes, leaving Qt to pick the one that fits.
 */
#include "ui/program_icon.h"

#include <QSize>
#include <QString>

namespace snake::ui {

QIcon program_icon() {
    QIcon icon;
    for (int size : {16, 32, 64, 128})
        icon.addFile(QStringLiteral(":/snake-console/icons/snake-console-%1.png").arg(size),
                     QSize(size, size));
    return icon;
}

}  // namespace snake::ui
