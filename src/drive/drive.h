#pragma once
// The live drive: a serpenoid gait (undulation, sidewinding or rolling)
// steered while it runs; each joint moves about the axis the robot profile
// gives the channel that moves it. Each tick advances
// the motion by the real time since the last one and sends one SW frame per
// module whose width changed since it was last sent, in module order. The
// line decides the pace: the next tick comes when the line clock says this
// tick's frames are through, so ticks run as fast as the line carries them
// and frames never queue. Halt stops at once and holds the pose; Esc,
// Disconnect and a vanished device halt it with everything else, and a
// failing command halts it after the link's one message.
#include "base/servo_facts.h"
#include "console/console.h"
#include "drive/drive_motion.h"

#include <QObject>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace snake {

// The width a joint angle means on a robot without a profile (0 degrees is
// 1500 us, +-90 are 2500 and 500), rounded, not yet held anywhere: the robot
// profile's rule for computed widths places it and holds it at the channel's
// limits.
int drive_width(double angle_deg);

class Drive {
public:
    static constexpr int kMinModules = 2;
    static constexpr int kMaxModules = 9;
    // Ticks never come closer than this, even on a line that is never busy.
    static constexpr int kMinTickMs = 10;
    // A longer pause between ticks (a stalled program) counts as this much,
    // so that the body does not leap to where the gait would be by now.
    static constexpr double kMaxStepS = 0.25;

    using Clock = std::chrono::steady_clock;

    explicit Drive(Console& console, SlewLimits limits = {});
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;

    // Modules 0 .. n-1, head first, on the channels the robot profile names
    // for those joints; held inside 2..9, taking effect at the next tick.
    void set_modules(int n);
    int modules() const { return modules_; }

    // The operator's wishes, held inside DriveRanges; they reach the body
    // through the slew limits.
    void set_targets(const DriveTargets& targets);
    const DriveTargets& targets() const { return motion_.targets(); }
    void set_speed(double cps);
    void set_turn(double deg);
    void set_amplitude(double deg);
    void set_lag(double deg);
    void set_pitch_amplitude(double deg);
    // Taken through a straight body while the drive runs (see DriveMotion).
    void set_family(GaitFamily family);
    const DriveMotion& motion() const { return motion_; }

    // Servos on and enabled for the modules, then ticks from a straight body.
    // Starting a running drive changes nothing.
    void start();
    // Stops at once: no more frames; the pose the last frames set is held.
    void halt();
    bool running() const { return running_; }

    struct Stats {
        std::uint64_t ticks = 0;    // ticks that ran
        std::uint64_t skipped = 0;  // ticks that found the line still busy
        std::uint64_t frames = 0;   // SW frames sent
        std::uint64_t held = 0;     // frames whose width a channel's limit held
    };
    // Since the last start.
    const Stats& stats() const { return stats_; }
    // The width last sent for a module's channel, if one was.
    std::optional<int> last_sent(int channel) const;
    // The channel that moves joint (0 = head) on the console's robot, if any.
    std::optional<int> channel_of_joint(int joint) const;

    // Told when the drive starts or halts, whatever halted it.
    void set_running_listener(std::function<void(bool running)> listener) {
        running_listener_ = std::move(listener);
    }
    // Told when the wishes change, whoever changed them (a window, a pad).
    void set_targets_listener(std::function<void()> listener) { targets_listener_ = std::move(listener); }
    // Told after each SW frame the drive wrote (views, benchmarks).
    void set_frame_listener(std::function<void(int channel, int width)> listener) {
        frame_listener_ = std::move(listener);
    }

    // One tick now (the timer calls it).
    void tick();

private:
    // One target changed, the others kept.
    void set_target(double DriveTargets::*field, double value);
    bool prepare();
    void schedule_next();
    void set_running(bool on);

    Console& console_;
    DriveMotion motion_;
    int modules_ = kMaxModules;
    bool running_ = false;
    bool first_tick_ = false;
    bool waiting_for_line_ = false;  // the tick due found the line busy; counted
    Clock::time_point last_tick_{};
    Clock::time_point tick_started_{};
    std::array<std::optional<int>, servo::kChannels> sent_{};
    Stats stats_;
    std::function<void(bool)> running_listener_;
    std::function<void()> targets_listener_;
    std::function<void(int, int)> frame_listener_;
    QObject context_;               // ends the stop listener with the drive
    std::unique_ptr<Alarm> alarm_;  // the next tick, on the console's clock
};

}  // namespace snake
