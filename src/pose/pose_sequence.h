#pragma once
// A taught motion: poses kept one after another, each held for its duration.
// A step holds the widths of the channels that were enabled when it was
// kept; playing it sends those widths and waits its duration.
#include "pose/pose_limits.h"
#include "script/script_runner.h"

#include <map>
#include <vector>

namespace snake {

struct PoseStep {
    int duration_ms = 1000;
    std::map<int, int> widths;  // channel -> pulse width, channels in order

    bool operator==(const PoseStep&) const = default;
};

class PoseSequence {
public:
    // A script sends one frame per tick of at least this long, so a step of
    // n frames lasts at least n such ticks there. Holding every step to that
    // keeps a played sequence and its exported script in the same time.
    static constexpr int kFrameTickMs = ScriptRunner::kMinIntervalMs;
    static constexpr int kMaxDurationMs = 60'000;
    static constexpr int kMaxSteps = 1000;

    // The shortest a step of frame_count frames may last.
    static int min_duration_ms(int frame_count) { return kFrameTickMs * (frame_count > 0 ? frame_count : 1); }

    const std::vector<PoseStep>& steps() const { return steps_; }
    int size() const { return int(steps_.size()); }
    bool empty() const { return steps_.empty(); }
    const PoseStep& at(int index) const { return steps_.at(size_t(index)); }

    // Adds step at index (at the end when index is outside 0..size()) and
    // returns where it went; -1 when it holds no channel, a channel outside
    // 0-9 or a width outside 500-2500, or the sequence is full. Its duration
    // is brought into min_duration_ms .. kMaxDurationMs.
    int add(PoseStep step, int index = -1);
    // Changes one step; false for an index or values add() would refuse.
    bool set_duration(int index, int duration_ms);
    bool set_widths(int index, std::map<int, int> widths);
    // Swaps a step with its neighbour; false at the ends.
    bool move_up(int index);
    bool move_down(int index);
    bool remove(int index);
    void clear() { steps_.clear(); }

    bool operator==(const PoseSequence&) const = default;

private:
    static bool valid_widths(const std::map<int, int>& widths);
    static int fit_duration(int duration_ms, int frame_count);
    bool has(int index) const { return index >= 0 && index < size(); }

    std::vector<PoseStep> steps_;
};

}  // namespace snake
