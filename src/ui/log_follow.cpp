#include "ui/log_follow.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolButton>

namespace snake::ui {

LogFollow::LogFollow(QPlainTextEdit* log) : QObject(log), log_(log), newest_(new QToolButton(log)) {
    newest_->setText(QStringLiteral("Newest ↓"));
    newest_->setObjectName(QStringLiteral("NewestLine"));
    newest_->setAccessibleName(newest_->text());
    const QString help = QStringLiteral("Show the log's newest line and follow it again (Ctrl+End)");
    newest_->setToolTip(help);
    newest_->setAccessibleDescription(help);
    newest_->setFocusPolicy(Qt::NoFocus);  // the log's keys reach it: Ctrl+End
    newest_->hide();
    connect(newest_, &QToolButton::clicked, this, &LogFollow::follow);

    QScrollBar* bar = log_->verticalScrollBar();
    // Only the operator moves the view while no append runs: the wheel, the
    // bar, the keys. At the end means following, anywhere above means not.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (appending_) return;
        following_ = value >= bar->maximum();
        show_state();
    });
    // The range changes under the view when lines are trimmed, when the
    // horizontal bar comes or goes and when the log is resized.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (following_) bar->setValue(maximum);
    });
    log_->installEventFilter(this);
    place_button();
}

void LogFollow::follow() {
    following_ = true;
    QScrollBar* bar = log_->verticalScrollBar();
    bar->setValue(bar->maximum());
    show_state();
}

void LogFollow::after_append() {
    appending_ = false;
    if (following_) follow();
}

bool LogFollow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == log_ && event->type() == QEvent::Resize) place_button();
    // Ctrl+End is the keys' "newest": it follows again even where the text
    // cursor already stood at the end and the view did not move.
    if (watched == log_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_End && key->modifiers() == Qt::ControlModifier) follow();
    }
    return QObject::eventFilter(watched, event);
}

void LogFollow::place_button() {
    newest_->adjustSize();
    const QRect view = log_->viewport()->geometry();
    newest_->move(view.right() - newest_->width() - 4, view.bottom() - newest_->height() - 4);
}

void LogFollow::show_state() {
    const bool away = !following_;
    if (away == newest_->isVisible()) return;
    place_button();
    newest_->setVisible(away);
    if (away) newest_->raise();
}

}  // namespace snake::ui
