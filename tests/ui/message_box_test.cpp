// The operator's message boxes: they open without holding the caller (no
// tick or reply can run inside a message), show their text as plain text,
// and a text is not shown twice while its box is open.
#include "ui/message_box.h"

#include "base/message.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

namespace snake {
namespace {

QList<QMessageBox*> open_boxes() {
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible()) boxes << box;
    }
    return boxes;
}

void close_all_boxes() {
    for (QMessageBox* box : open_boxes()) box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(QTest::qWaitFor([] { return open_boxes().isEmpty(); }, 2000));
}

class MessageBoxTest : public ::testing::Test {
protected:
    MessageBoxTest() : previous_(set_message_sink(MessageSink{})) { use_message_boxes(); }
    ~MessageBoxTest() override {
        close_all_boxes();
        set_message_sink(previous_);
    }

private:
    MessageSink previous_;
};

TEST_F(MessageBoxTest, OpensWithoutWaitingAndShowsMarkupAsPlainText) {
    const QString text =
        QStringLiteral(" Ungültiges Kommando!!!\nLine 1: <a href=\"https://x\">click</a> <b>me</b>");
    for (const MessageOwner owner : {MessageOwner::Window, MessageOwner::None}) {
        SCOPED_TRACE(owner == MessageOwner::Window ? "a window's box" : "the link's box");
        // show_message returns with the box open: nothing ran its OK.
        show_message(text, owner, QStringLiteral("<i>detail</i>"));
        const QList<QMessageBox*> boxes = open_boxes();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0]->text(), text);
        EXPECT_EQ(boxes[0]->textFormat(), Qt::PlainText);
        EXPECT_EQ(boxes[0]->detailedText(), QStringLiteral("<i>detail</i>"));
        EXPECT_EQ(boxes[0]->isModal(), owner == MessageOwner::Window);
        close_all_boxes();
    }
}

// A short message still makes a box as wide as its title needs on a title
// bar: the window manager does not cut "Snake Console" to "Sna…ole".
TEST_F(MessageBoxTest, ABoxIsWideEnoughForItsWholeTitle) {
    const QString name = QApplication::applicationDisplayName();
    QApplication::setApplicationDisplayName(QStringLiteral("Snake Console"));
    for (const char* text : {"OK", "No such File"}) {
        SCOPED_TRACE(text);
        show_message(QString::fromLatin1(text));
        const QList<QMessageBox*> boxes = open_boxes();
        ASSERT_EQ(boxes.size(), 1);
        QFont bold = boxes[0]->font();
        bold.setBold(true);
        // The title itself and at least an icon and three buttons beside it.
        EXPECT_GE(boxes[0]->width(), QFontMetrics(bold).horizontalAdvance(boxes[0]->windowTitle()) + 4 * 24);
        close_all_boxes();
    }
    QApplication::setApplicationDisplayName(name);
}

TEST_F(MessageBoxTest, TheSameTextIsShownOnceWhileItsBoxIsOpenAndAgainAfter) {
    show_message(QStringLiteral("NO C0NNECTION"), MessageOwner::None);
    show_message(QStringLiteral("NO C0NNECTION"), MessageOwner::None);
    show_message(QStringLiteral("Input/output error"), MessageOwner::None);
    EXPECT_EQ(open_boxes().size(), 2) << "one box per text";
    close_all_boxes();
    show_message(QStringLiteral("NO C0NNECTION"), MessageOwner::None);
    EXPECT_EQ(open_boxes().size(), 1) << "a closed box's text may come again";
}

}  // namespace
}  // namespace snake
