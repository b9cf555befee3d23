#include "ui/message_box.h"

#include "base/message.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>

namespace snake {

void use_message_boxes() {
    set_message_sink([](const OperatorMessage& message) {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), message.text,
                        QMessageBox::Ok);
        // Messages quote files and the controller: markup in them is text,
        // never a link or a format.
        box.setTextFormat(Qt::PlainText);
        if (!message.detail.isEmpty()) box.setDetailedText(message.detail);
        if (message.owner == MessageOwner::Window) {
            box.exec();
            return;
        }
        // No owner: the box waits for its OK, but the windows stay usable, so
        // a running gait can be stopped while the link reports a failure.
        box.setWindowModality(Qt::NonModal);
        QEventLoop loop;
        QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
        box.show();
        loop.exec();
    });
}

}  // namespace snake
