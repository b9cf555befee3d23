#pragma once
// Sends what the operator's sliders ask for, never faster than the line
// carries it. A slider moved by hand produces far more widths than 9600 baud
// can take (a frame is 9 bytes, about 9.4 ms on the line), so only the newest
// width of each channel waits, and a frame goes out only while the console's
// line clock says the last one has left the wire. Whatever the hand does, at
// most one frame per channel is ever waiting, and the servo follows the
// slider within about one frame's time, and no faster than the servo turns:
// a width further from the commanded one than the servo turns before the next
// frame goes out as intermediate widths at the line's pace. The robot
// profile holds every width at the channel's limits.
#include "console/console.h"
#include "pose/pose_limits.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace snake {

class PoseSender {
public:
    explicit PoseSender(Console& console);
    PoseSender(const PoseSender&) = delete;
    PoseSender& operator=(const PoseSender&) = delete;

    // The newest width wanted for channel (0-9; others are ignored). It
    // replaces a width of that channel not sent yet, and goes out as soon as
    // the line is free and the channels before it in the round have had
    // their turn. Equal to the width last sent: nothing needs to go.
    void set_width(int channel, int width);
    // Enables (SE) or disables (SD) a channel at once, like a button.
    bool set_enabled(int channel, bool on);

    // Widths the profile held at a limit since the sender was made.
    std::uint64_t held_widths() const { return held_widths_; }

    // Widths waiting to be sent: at most one per channel.
    int pending() const;
    std::optional<int> pending_width(int channel) const;
    // The width last sent for channel, if it is known.
    std::optional<int> last_sent(int channel) const;

    // Someone else (the pose player) sent width on channel: it counts as
    // sent, and a width of that channel still waiting here is dropped.
    void note_sent(int channel, int width);
    // Stop, Esc: drops what waits and forgets what was sent, as a stop may
    // have thrown frames away before they reached the controller.
    void stop();

    // Sends what the line takes now; its timer calls it when the line frees.
    void drain();

    // Told after every SW frame this sender wrote (benchmarks, views).
    void set_sent_listener(std::function<void(int channel, int width)> listener) {
        sent_listener_ = std::move(listener);
    }
    std::uint64_t frames_sent() const { return frames_sent_; }

private:
    void schedule();
    // A frame failed: nothing more goes out until the hand moves again.
    void give_up();
    int next_pending_channel() const;
    // The next channel whose width may go now; -1 when the waiting ones
    // must still let their servos turn (then *ready_at says until when).
    int next_ready_channel(CSnake::Clock::time_point now, CSnake::Clock::time_point* ready_at) const;

    Console& console_;
    std::array<std::optional<int>, kPoseChannels> pending_{};
    std::array<std::optional<int>, kPoseChannels> sent_{};
    // When each channel's last frame went out, and whether it was on the way
    // to a width still waiting.
    std::array<std::optional<CSnake::Clock::time_point>, kPoseChannels> sent_at_{};
    std::array<bool, kPoseChannels> on_the_way_{};
    std::uint64_t held_widths_ = 0;
    int next_channel_ = 0;          // where the round-robin looks first
    std::unique_ptr<Alarm> timer_;  // at the moment the line frees, on the console's clock
    std::uint64_t frames_sent_ = 0;
    std::function<void(int, int)> sent_listener_;
};

}  // namespace snake
