#pragma once

// What the simulated controller's servos are doing, kept for a live picture of
// the robot: per-channel state and joint angle, a ten-second history of pulse
// widths, and how much of the serial line's capacity the traffic asks for.
//
// Fed from the controller's serving thread, read from the GUI thread: every
// member function is thread-safe, and the feeding side only takes a short lock
// to record, so the picture can never slow the controller's answers.
//
// Call order with a PtyController:
//   auto model = attach_robot_model(controller);  // before controller.start()
//   controller.start(&error);
//   ... read model from any thread ...
// The controller's listener shares ownership of the model, so the model stays
// valid for as long as the controller can call it, whatever is destroyed first.

#include "sim/board.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace snake::sim {

class PtyController;
class LiveTwin;

// 9600 baud, 8N1: ten bits on the wire per byte.
inline constexpr double kLineCapacityBytesPerSecond = 960.0;

enum class ServoPower {
    Off,       // the board's servos are off
    Disabled,  // servos on, this channel not enabled
    Enabled,
};

struct ChannelView {
    int channel = 0;
    ServoPower power = ServoPower::Off;
    int width = kCentreWidth;
    double angle = 0.0;   // degrees, see RobotModel::angle_for_width
    bool driven = false;  // enabled or given a width since power-up

    bool operator==(const ChannelView&) const = default;
};

struct ChartSample {
    std::chrono::steady_clock::time_point when;
    int width = kCentreWidth;

    bool operator==(const ChartSample&) const = default;
};

class RobotModel {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr Clock::duration kChartSpan = std::chrono::seconds(10);
    static constexpr Clock::duration kLoadWindow = std::chrono::seconds(1);
    // Byte counts closer together than this share one entry: keeps the load
    // history at about a hundred entries whatever the traffic.
    static constexpr Clock::duration kLoadResolution = std::chrono::milliseconds(10);
    // A flood of width changes keeps at most this many samples per channel
    // (far more than a chart has pixels); the oldest go first.
    static constexpr std::size_t kMaxChartSamples = 4096;

    // Pulse width to joint angle: 500 -> -90, 1500 -> 0, 2500 -> +90, linear;
    // widths outside 500..2500 count as the nearest end.
    static double angle_for_width(int width);

    // One complete frame as the controller received it (without its CR).
    void on_frame(std::string_view frame, Clock::time_point when);
    // Bytes that arrived on the line, frames or not.
    void on_bytes(std::size_t count, Clock::time_point when);

    // All ten channels in channel order.
    std::vector<ChannelView> channels() const;
    // The board as the model sees it: servos, feedback, cycle test and counters.
    BoardState board() const;

    // The channel's pulse width over the chart span ending at now, oldest first.
    // When the channel already had a width at the start of the span, the first
    // sample is at exactly now - kChartSpan and carries that width; the width of
    // the last sample holds until now. Empty for a channel never driven and for
    // channels outside 0..9.
    std::vector<ChartSample> chart(int channel, Clock::time_point now) const;

    // Bytes that arrived within the load window ending at now, per second.
    double line_load_bytes_per_second(Clock::time_point now) const;
    // The traffic asks for more than 9600 baud can carry.
    bool over_line_capacity(Clock::time_point now) const;

    // Goes up with every recorded frame or byte count; a view repaints when it
    // differs from the value it last drew.
    std::uint64_t change_count() const;

    // The physics twin that crawls on the widths this model receives (none
    // unless given). Set before the model is fed.
    void set_twin(std::shared_ptr<LiveTwin> twin) { twin_ = std::move(twin); }
    std::shared_ptr<LiveTwin> twin() const { return twin_; }

private:
    struct LoadEntry {
        Clock::time_point when;
        std::size_t bytes;
    };

    void record_width(std::size_t channel, int width, Clock::time_point when);
    double load_locked(Clock::time_point now) const;
    std::vector<ChannelView> channels_locked() const;

    mutable std::mutex mutex_;
    Board board_;
    std::array<std::deque<ChartSample>, kChannelCount> samples_;
    std::deque<LoadEntry> load_;
    std::uint64_t changes_ = 0;
    std::shared_ptr<LiveTwin> twin_;
};

// Makes the controller feed a new model (with a physics twin of default
// sizes) with every frame and byte it receives and returns the model. Replaces the controller's frame
// listener. Must be called before controller.start(); returns nullptr for a started controller, whose earlier
// frames the model could no longer know.
std::shared_ptr<RobotModel> attach_robot_model(PtyController& controller);

}  // namespace snake::sim
