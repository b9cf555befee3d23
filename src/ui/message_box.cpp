#include "ui/message_box.h"

#include "base/message.h"

#include <QApplication>
#include <QMessageBox>

namespace snake {

void use_message_boxes() {
    set_message_sink([](const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
        box.exec();
    });
}

}  // namespace snake
