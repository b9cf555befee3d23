/*
 * Edits a taught motion so that each step kept has at least one width within the pose limits and a
 * duration that fits its frame count; an edit is checked before it touches steps_, so a refused
 * one changes nothing.
 */
#include "pose/pose_sequence.h"

#include <algorithm>
#include <utility>

namespace snake {

bool PoseSequence::valid_widths(const std::map<int, int>& widths) {
    if (widths.empty()) return false;
    return std::all_of(widths.begin(), widths.end(), [](const auto& entry) {
        return valid_pose_channel(entry.first) && valid_pose_width(entry.second);
    });
}

int PoseSequence::fit_duration(int duration_ms, int frame_count) {
    // At a 20 ms tick three frames need 60 ms, so 50 becomes 60, and 70000 becomes 60000.
    return std::clamp(duration_ms, min_duration_ms(frame_count), kMaxDurationMs);
}

int PoseSequence::add(PoseStep step, int index) {
    if (!valid_widths(step.widths) || size() >= kMaxSteps) return -1;
    step.duration_ms = fit_duration(step.duration_ms, int(step.widths.size()));
    // size() itself is allowed and appends; -1 does too.
    if (index < 0 || index > size()) index = size();
    steps_.insert(steps_.begin() + index, std::move(step));
    return index;
}

bool PoseSequence::set_duration(int index, int duration_ms) {
    if (!has(index)) return false;
    PoseStep& step = steps_[size_t(index)];
    step.duration_ms = fit_duration(duration_ms, int(step.widths.size()));
    return true;
}

bool PoseSequence::set_widths(int index, std::map<int, int> widths) {
    if (!has(index) || !valid_widths(widths)) return false;
    PoseStep& step = steps_[size_t(index)];
    step.widths = std::move(widths);
    // More widths raise the shortest duration, so the old one is fitted again; fewer widths never
    // shorten it.
    step.duration_ms = fit_duration(step.duration_ms, int(step.widths.size()));
    return true;
}

bool PoseSequence::move_up(int index) {
    if (!has(index) || index == 0) return false;
    std::swap(steps_[size_t(index)], steps_[size_t(index - 1)]);
    return true;
}

bool PoseSequence::move_down(int index) {
    if (!has(index) || index == size() - 1) return false;
    std::swap(steps_[size_t(index)], steps_[size_t(index + 1)]);
    return true;
}

bool PoseSequence::remove(int index) {
    if (!has(index)) return false;
    steps_.erase(steps_.begin() + index);
    return true;
}

}  // namespace snake
