#include "ui/message_box.h"

#include "base/message.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace snake {

namespace {

// How wide a box must be for the window manager to show its whole title.
int title_room(const QWidget& box) {
    // The title in a bold face a little larger than the text's, an icon
    // and three buttons of a title bar, and the frame's margins.
    QFont title_font = box.font();
    title_font.setBold(true);
    title_font.setPointSizeF(title_font.pointSizeF() * 1.2);
    const int title = QFontMetrics(title_font).horizontalAdvance(box.windowTitle());
    constexpr int kTitleBarExtras = 4 * 28 + 2 * 16;
    return title + kTitleBarExtras;
}

}  // namespace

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
        // A short text makes a narrow box whose title the window manager
        // cuts ("Sna…ole"): the box is at least as wide as the title and
        // the title bar's buttons need.
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
            grid->addItem(new QSpacerItem(title_room(*box), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                          grid->rowCount(), 0, 1, grid->columnCount());
        // No owner: the windows stay usable, so a running gait can be
        // stopped while the link reports a failure.
        box->setWindowModality(message.owner == MessageOwner::Window ? Qt::ApplicationModal : Qt::NonModal);
        QObject::connect(box, &QMessageBox::finished, box, [closed] { closed(); });
        QObject::connect(box, &QObject::destroyed, [closed] { closed(); });
        box->show();
    });
}

}  // namespace snake
