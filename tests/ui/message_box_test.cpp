// The operator's message boxes show their text as plain text: markup that a
// file or the controller put into a message stays visible as written.
#include "ui/message_box.h"

#include "base/message.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace snake {
namespace {

struct Shown {
    QString text;
    QString detail;
    Qt::TextFormat format = Qt::AutoText;
};

// Shows message through the message boxes and reads the box back before
// pressing its OK.
Shown show_through_a_box(const QString& text, MessageOwner owner, const QString& detail) {
    Shown shown;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible()) continue;
            shown = {box->text(), box->detailedText(), box->textFormat()};
            box->button(QMessageBox::Ok)->click();
        }
    });
    reader.start(10);
    show_message(text, owner, detail);
    return shown;
}

TEST(MessageBox, ShowsMarkupAsPlainText) {
    const MessageSink previous = set_message_sink(nullptr);
    use_message_boxes();
    const QString text =
        QStringLiteral(" Ungültiges Kommando!!!\nLine 1: <a href=\"https://x\">click</a> <b>me</b>");
    for (const MessageOwner owner : {MessageOwner::Window, MessageOwner::None}) {
        SCOPED_TRACE(owner == MessageOwner::Window ? "a window's box" : "the link's box");
        const Shown shown = show_through_a_box(text, owner, QStringLiteral("<i>detail</i>"));
        EXPECT_EQ(shown.text, text);
        EXPECT_EQ(shown.format, Qt::PlainText);
        EXPECT_EQ(shown.detail, QStringLiteral("<i>detail</i>"));
    }
    set_message_sink(previous);
}

}  // namespace
}  // namespace snake
