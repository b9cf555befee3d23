#include "gait_lab/lab_progress.h"

#include <utility>

namespace snake::lab {

LabProgress::LabProgress(bool shown, std::function<void(const std::string&)> write,
                         std::function<Clock::time_point()> now)
    : shown_(shown), write_(std::move(write)), now_(std::move(now)), start_(now_()) {}

void LabProgress::update(const std::function<std::string()>& text) {
    if (!shown_) return;
    const Clock::time_point now = now_();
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

}  // namespace snake::lab
