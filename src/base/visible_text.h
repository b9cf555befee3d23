#pragma once
// Text from outside (a script's lines, a controller's replies) shown to the
// operator: control characters become visible as \xHH instead of acting on
// the log, a message or a terminal (an ESC sequence would retitle or clear
// it). Everything else stays as it is.
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace snake {

// C0 controls (below 32, tab and line feed among them), DEL and the C1
// controls (128 to 159) as \xHH.
QString visible_controls(QStringView text);
// The same for bytes read as Latin-1, as the controller's replies are.
QString visible_controls(QByteArrayView latin1);

}  // namespace snake
