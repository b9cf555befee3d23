#pragma once
// Keeps a log's newest line in view. The log follows its end unless the
// operator scrolled up on purpose; then a small "Newest ↓" button in the
// log's corner brings it back (as does scrolling to the end by hand).
// Trimming old lines, a horizontal scrollbar coming or going, a resize:
// none of them stops the following.
#include <QObject>

class QPlainTextEdit;
class QToolButton;

namespace snake::ui {

class LogFollow final : public QObject {
    Q_OBJECT
public:
    explicit LogFollow(QPlainTextEdit* log);

    QToolButton* newest_button() const { return newest_; }
    // The log's end in view and followed again.
    void follow();
    // Around the window's own appends: what they move is not the operator's.
    void before_append() { appending_ = true; }
    void after_append();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place_button();
    void show_state();

    QPlainTextEdit* log_;
    QToolButton* newest_;
    bool following_ = true;
    bool appending_ = false;
};

}  // namespace snake::ui
