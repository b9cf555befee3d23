#pragma once
// The row along the Robot view's foot that replays a recording of the line
// in place of the live robot: open one, play or pause it as recorded or four
// times as fast, and go back to the live robot. It only shows and asks; the
// view plays.
#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace snake {

class ReplayBar : public QWidget {
    Q_OBJECT
public:
    // The speeds on offer, in the order of the Speed list.
    static constexpr double kSpeeds[] = {1, 4};

    explicit ReplayBar(QWidget* parent = nullptr);

    QPushButton& open_button() { return open_; }
    QPushButton& play_button() { return play_; }
    QComboBox& speed_box() { return speed_; }
    QPushButton& live_button() { return live_; }
    QLabel& position_label() { return position_; }

    double speed() const;

    // Lays the bar out for width: the readout beside the buttons where the
    // row has room for it, below them where it has not. The height it needs.
    int fit_to(int width);

    // The live robot: nothing to play.
    void show_live();
    // A recording: its name, where it stands and whether it plays.
    void show_replay(const QString& name, double position_s, double duration_s, bool playing);

private:
    void set_play_caption(const QString& caption);

    QPushButton open_;
    QPushButton play_;
    QLabel speed_label_;
    QComboBox speed_;
    QLabel position_;
    QPushButton live_;
    QVBoxLayout* rows_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
};

}  // namespace snake
