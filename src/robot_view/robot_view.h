#pragma once
// The "Robot" window: a live picture of the simulated controller's servos —
// the snake from above, each channel's state and pulse width, ten seconds of
// pulse widths as a strip chart, feedback, cycle test and line load.
//
// It only reads a RobotModel, on a timer at about the screen's rate, and
// repaints only when the model changed (or while time still moves the chart),
// so the controller's serving thread never waits for the GUI.
//
// Wiring for a console running with --simulate, in this order:
//   auto simulator = std::make_unique<sim::PtyController>();
//   auto model = sim::attach_robot_model(*simulator);  // before start()
//   simulator->start(&error);
//   ... create and show the console window ...
//   auto view = make_robot_view(model, &console_window);
// The view shares the model with the controller, so the order in which they
// are destroyed does not matter.
#include "replay/playback_clock.h"
#include "replay/recording_file.h"
#include "replay/recording_player.h"
#include "robot_view/text_stamps.h"
#include "sim/robot_model.h"
#include "sim/snake_twin.h"

#include <QPixmap>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace snake {

class FloorView;
class ReplayBar;

// The chain seen from above, in screen coordinates (y grows downward), as
// the floor shows the crawling snake: one module per driven channel, in
// channel order. The head sits at `head` and looks right, the way the snake
// crawls, so an unbent body runs to the left; module i leaves joint i turned
// by channel i's angle against the module before it (positive angles turn
// counter-clockwise), so the bends add up along the body. A channel whose
// joint lifts the body (a pitch joint) bends nothing seen from above.
struct ChainShape {
    std::vector<sim::ChannelView> modules;
    std::vector<QPointF> joints;   // joint i starts module i; one more for the tail end
    std::vector<double> headings;  // degrees of each module from its joint, 0 = to the right, 180 = left
};
using LiftingChannels = std::array<bool, sim::kChannelCount>;
ChainShape chain_shape(const std::vector<sim::ChannelView>& channels, QPointF head, double module_length,
                       const LiftingChannels& lifting = {});
// The channels whose joints turn about pitch on the robot the twin has.
LiftingChannels lifting_channels(const sim::TwinParameters& robot);

// Where each module's channel number goes: beside its joint, off the
// bisector of the two modules that meet there, and further round or further
// out where a label placed before it (or the body) is in the way. No two of
// the rectangles overlap.
std::vector<QRectF> channel_label_rects(const ChainShape& shape, double thickness, QSizeF label);

class RobotView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshIntervalMs = 33;
    // The table, status and chart: ten times a second is as fast as figures
    // can be read.
    static constexpr int kReadoutIntervalMs = 100;
    // The window draws to any size; below this one the chart and the body
    // get too small to read.
    static constexpr QSize kSmallestSize{560, 560};
    // Where the window was last left, in the program's settings: the frame's
    // top left corner and the size inside the frame.
    static constexpr const char* kPositionKey = "RobotView/position";
    static constexpr const char* kSizeKey = "RobotView/size";

    explicit RobotView(std::shared_ptr<const sim::RobotModel> model, QWidget* parent = nullptr);
    // Remembers where the operator left a placed window.
    ~RobotView() override;

    QSize sizeHint() const override;

    // Before showing: where the operator last left the window, else beside
    // `beside` (when given) if there is room, else centred; always inside
    // the available area of the screen, shrunk if it must.
    void place(const QWidget* beside = nullptr);

    // The console's skipped ticks, shown beside the line load (the console
    // knows them, the simulated controller does not).
    void set_skipped_ticks_source(std::function<std::uint64_t()> source) {
        skipped_ticks_ = std::move(source);
    }
    // The console's count of widths held at a channel's limit, whoever sent
    // them (Console::held_widths), shown beside the skipped ticks.
    void set_held_widths_source(std::function<std::uint64_t()> source) { held_widths_ = std::move(source); }
    // Why ticks are skipped when the controller's replies hold the line
    // (Console::line_wait_text), shown with the skipped ticks.
    void set_line_wait_source(std::function<QString()> source) { line_wait_ = std::move(source); }

    // The robot a recording is replayed on: its links, servo speed, wiring
    // and floor. Without a source, the live robot's twin's, else the default.
    void set_replay_robot_source(std::function<sim::TwinParameters()> source) {
        replay_robot_ = std::move(source);
    }
    // Shows the last recording in the file played on a robot of its own (at
    // the Speed chosen) in place of the live one; the live robot and the
    // line are left alone. False, with the reason shown to the operator, for
    // a file that is no whole recording.
    bool open_recording(const QString& path);
    // Plays the recording, or pauses it; at its end plays it from the start.
    void play_or_pause();
    // Back to the live robot.
    void show_live();
    // The recording being replayed, if one is.
    const RecordingPlayer* player() const { return replaying_ ? &replaying_->player : nullptr; }
    ReplayBar& replay_bar() { return *bar_; }
    FloorView* floor() const { return floor_; }

    // What the window shows, as lines of text for screen readers: the board's
    // state and the line load, then one line per channel (its state, width
    // and angle). Each is a child of the window's accessible interface.
    QStringList text_lines() const;
    // Where the table, the status and the chart are drawn now.
    QRect readout_rect() const { return readout_area_.toAlignedRect(); }

    // Paint events so far, and the model's change count as the latest one saw it.
    std::uint64_t frames_drawn() const { return frames_drawn_; }
    std::uint64_t drawn_change_count() const { return drawn_changes_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void remember_place();
    // Shows `model` (and its twin on the floor), read on the clock now() keeps.
    void watch(std::shared_ptr<const sim::RobotModel> model);
    // The wall clock for the live robot; the recording's while one plays.
    sim::RobotModel::Clock::time_point now() const;
    // The replay bar's row, at the window's foot.
    QRectF drawing_area() const;
    void show_replay_state();
    // The console's counts, which belong to the live line: none while a recording plays.
    QString live_line_wait() const;
    std::optional<std::uint64_t> live_count(const std::function<std::uint64_t()>& source) const;
    // Plays the recording from its start, paused.
    void start_replay();

    std::shared_ptr<const sim::RobotModel> live_model_;
    std::shared_ptr<const sim::RobotModel> model_;
    ReplayBar* bar_ = nullptr;
    std::function<sim::TwinParameters()> replay_robot_;
    Replay replay_;
    QString replay_name_;
    // A recording on screen: what plays it, and where its clock stands.
    struct Replaying {
        Replaying(const Replay& replay, const sim::TwinParameters& robot, double speed);
        RecordingPlayer player;
        PlaybackClock clock;
    };
    std::unique_ptr<Replaying> replaying_;
    QTimer refresh_timer_;
    std::uint64_t seen_changes_ = 0;
    std::chrono::steady_clock::time_point last_change_{};
    std::uint64_t drawn_changes_ = 0;
    std::uint64_t frames_drawn_ = 0;
    std::function<std::uint64_t()> skipped_ticks_;
    std::function<std::uint64_t()> held_widths_;
    std::function<QString()> line_wait_;
    FloorView* floor_ = nullptr;
    // The panels as last laid out: a change repaints only the ones it touches.
    QRectF snake_area_, readout_area_;
    std::chrono::steady_clock::time_point readouts_painted_{};
    // The panels, titles, legend and scales, as last painted for this size.
    QPixmap frame_;
    TextStamps stamps_;
    // Where place() put the window; only a place the operator chose is stored.
    std::optional<QRect> placed_;
};

// The view as a companion of the console: placed (beside `beside`, when
// given) and shown, and it does not keep the program running once the
// console's windows are closed.
std::unique_ptr<RobotView> make_robot_view(std::shared_ptr<const sim::RobotModel> model,
                                           const QWidget* beside = nullptr);

}  // namespace snake
