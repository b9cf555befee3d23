/*
 * Keeps one terminal line up to date by measuring elapsed time against the start and the last
 * write, with finish() resetting the state that update() sets.
 */
#include "gait_lab/lab_progress.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace snake::lab {

LabProgress::LabProgress(bool shown, std::function<void(const std::string&)> write,
                         std::function<Clock::time_point()> now)
    : shown_(shown), write_(std::move(write)), now_(std::move(now)), start_(now_()) {}

void LabProgress::update(const std::function<std::string()>& text) {
    if (!shown_) return;
    const Clock::time_point now = now_();
    // last_ means nothing until a first write, so written_ guards it; after finish() the next
    // update writes at once.
    if (now - start_ < kQuiet || (written_ && now - last_ < kEvery)) return;
    // Back to the line's start, the text, and away with what a longer text left.
    write_("\r" + text() + "\033[K");
    written_ = true;
    last_ = now;
}

void LabProgress::finish() {
    if (!written_) return;
    write_("\r\033[K");
    written_ = false;
}

std::string LabProgress::bar(double done, int width) {
    // Rounded down, so the bar fills only when done reaches 1: 0.99 of 20 gives 19 marks.
    const int marks = static_cast<int>(std::floor(std::clamp(done, 0.0, 1.0) * width));
    return "[" + std::string(static_cast<std::size_t>(marks), '#') +
           std::string(static_cast<std::size_t>(width - marks), '-') + "]";
}

std::string LabProgress::time_left(double done) const {
    // Written this way round, the test also turns NaN away, before the division below.
    if (!(done > 0)) return {};
    const double spent = std::chrono::duration<double>(now_() - start_).count();
    // With a quarter done after 20 s: 20 * 0.75 / 0.25 = 60, told as "1 min 0 s left".
    const long left = std::lround(spent * (1 - std::min(done, 1.0)) / done);
    const std::string seconds = std::to_string(left % 60) + " s left";
    return left >= 60 ? std::to_string(left / 60) + " min " + seconds : seconds;
}

}  // namespace snake::lab
