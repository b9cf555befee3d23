#include "ui/message_box.h"

#include "base/message.h"

#include <QApplication>
#include <QMessageBox>

namespace snake {

void use_message_boxes() {
    set_message_sink([](const OperatorMessage& message, const std::function<void()>& closed) {
        // The box lives on its own and goes when its OK is pressed: nothing
        // waits for it, so no tick or reply can run inside a message.
        auto* box = new QMessageBox(QMessageBox::NoIcon, QApplication::applicationDisplayName(), message.text,
                                    QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Messages quote files and the controller: markup in them is text,
        // never a link or a format.
        box->setTextFormat(Qt::PlainText);
        if (!message.detail.isEmpty()) box->setDetailedText(message.detail);
        // No owner: the windows stay usable, so a running gait can be
        // stopped while the link reports a failure.
        box->setWindowModality(message.owner == MessageOwner::Window ? Qt::ApplicationModal : Qt::NonModal);
        QObject::connect(box, &QMessageBox::finished, box, [closed] { closed(); });
        QObject::connect(box, &QObject::destroyed, [closed] { closed(); });
        box->show();
    });
}

}  // namespace snake
