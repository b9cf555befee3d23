/*
 * Builds a row of playback controls with a text readout and switches it between two states, live
 * and replaying. It keeps no playback position of its own: show_live and show_replay are told what
 * to show and set the captions, the enabled buttons and the readout together. fit_to moves the
 * readout between the button row and a line of its own, according to the width offered. speed
 * turns the choice in the list back into a factor.
 */
#include "robot_view/replay_bar.h"

#include "ui/vcl_style.h"

#include <QFontMetrics>

namespace snake {

// A control's name is its caption; what it does goes in the description
// and the tooltip.
using ui::explain_field;

// The controls are members, and the layouts make them children of the bar. They are destroyed
// before the QWidget base, so Qt does not delete them a second time.
ReplayBar::ReplayBar(QWidget* parent)
    : QWidget(parent),
      open_(QStringLiteral("Open recording…")),
      speed_label_(QStringLiteral("&Speed")),
      live_(QStringLiteral("Live")) {
    explain_field(
        &open_, open_.text(),
        QStringLiteral("Replays a recording of the line on the simulated robot and its twin, in place "
                       "of the live robot; nothing is sent"));
    explain_field(
        &play_, QStringLiteral("Play"),
        QStringLiteral("Plays the recording, or pauses it; at its end, plays it again from the start"));
    for (const double s : kSpeeds) speed_.addItem(QStringLiteral("×%1").arg(s));
    speed_label_.setBuddy(&speed_);
    explain_field(&speed_, QStringLiteral("Speed"),
                  QStringLiteral("How fast the recording plays: as it was recorded, or four times as fast"));
    explain_field(&live_, live_.text(),
                  QStringLiteral("Leaves the recording and shows the live robot again"));
    // Its name is what it says.
    const QString shows =
        QStringLiteral("What the view shows: the live robot, or which recording and how far it has played");
    position_.setAccessibleDescription(shows);
    position_.setToolTip(shows);
    position_.setTextInteractionFlags(Qt::TextSelectableByMouse);
    for (QWidget* w : {static_cast<QWidget*>(&open_), static_cast<QWidget*>(&play_),
                       static_cast<QWidget*>(&speed_), static_cast<QWidget*>(&live_)})
        w->setFocusPolicy(Qt::StrongFocus);
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(10, 0, 10, 6);
    buttons_ = new QHBoxLayout;
    rows_->addLayout(buttons_);
    buttons_->addWidget(&open_);
    buttons_->addWidget(&play_);
    buttons_->addWidget(&speed_label_);
    buttons_->addWidget(&speed_);
    buttons_->addWidget(&live_);
    // Keeps the buttons together on the left when the readout is below them.
    buttons_->addStretch();
    // The last item is the stretch, so count() - 1 puts the readout just before it. Its factor of
    // 1 against the stretch's 0 gives it the spare width.
    buttons_->insertWidget(buttons_->count() - 1, &position_, 1);
    show_live();
}

int ReplayBar::fit_to(int width) {
    // Decided by a long readout, not the one shown, so that the bar does
    // not change its shape as the readout changes.
    const int readout = position_.fontMetrics().horizontalAdvance(
        QStringLiteral("Replaying drive-0000.rec: 000.0 s of 000.0 s, at its end"));
    const bool beside = buttons_->indexOf(&position_) >= 0;
    int buttons = buttons_->sizeHint().width();
    // While the readout is in the row, the row's hint includes it and one gap. Both come off, so
    // the width needed is the same in either arrangement and the bar does not flip back and forth.
    if (beside) buttons -= position_.sizeHint().width() + buttons_->spacing();
    const QMargins margins = rows_->contentsMargins();
    // With side margins of 10 each, buttons of 300, a gap of 6 and a readout of 340, the bar needs
    // 666 pixels: at 665 the readout goes below.
    const bool fits = width >= margins.left() + buttons + buttons_->spacing() + readout + margins.right();
    if (fits != beside) {
        if (fits) {
            rows_->removeWidget(&position_);
            buttons_->insertWidget(buttons_->count() - 1, &position_, 1);
        } else {
            buttons_->removeWidget(&position_);
            rows_->addWidget(&position_);
        }
        rows_->activate();
    }
    return sizeHint().height();
}

double ReplayBar::speed() const {
    // The index is -1 when nothing is selected, which gives normal speed. Otherwise it matches
    // kSpeeds because the list was filled in that order.
    const int i = speed_.currentIndex();
    return i >= 0 && i < int(std::size(kSpeeds)) ? kSpeeds[i] : 1;
}

void ReplayBar::set_play_caption(const QString& caption) {
    if (play_.text() == caption) return;
    play_.setText(caption);
    play_.setAccessibleName(caption);
}

void ReplayBar::show_live() {
    set_play_caption(QStringLiteral("Play"));
    play_.setEnabled(false);
    live_.setEnabled(false);
    position_.setText(QStringLiteral("Live: the robot as the line drives it"));
}

void ReplayBar::show_replay(const QString& name, double position_s, double duration_s, bool playing) {
    set_play_caption(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    play_.setEnabled(true);
    live_.setEnabled(true);
    // The order matters: playing hides any suffix, and the end is tested before the pause. Stopped
    // at 12.34 of 60 reads "12.3 s of 60.0 s, paused"; stopped at 0 of 60 has no suffix.
    const QString state = playing                    ? QString()
                          : position_s >= duration_s ? QStringLiteral(", at its end")
                          : position_s > 0           ? QStringLiteral(", paused")
                                                     : QString();
    const QString text = QStringLiteral("Replaying %1: %2 s of %3 s%4")
                             .arg(name)
                             .arg(position_s, 0, 'f', 1)
                             .arg(duration_s, 0, 'f', 1)
                             .arg(state);
    if (position_.text() != text) position_.setText(text);
}

}  // namespace snake
