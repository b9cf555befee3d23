#pragma once
// The progress of a long run on standard error, when that is a terminal:
// quiet for the first seconds (most runs are over by then), then one line
// rewritten in place, at most a few times a second, and cleared at the end.
#include <chrono>
#include <functional>
#include <string>

namespace snake::lab {

class LabProgress {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kQuiet{2000};
    static constexpr std::chrono::milliseconds kEvery{200};

    // shown: whether the terminal is there; write: what goes to it.
    LabProgress(bool shown, std::function<void(const std::string&)> write,
                std::function<Clock::time_point()> now = Clock::now);
    ~LabProgress() { finish(); }
    LabProgress(const LabProgress&) = delete;
    LabProgress& operator=(const LabProgress&) = delete;

    // text: what is being done now; computed only when it is shown.
    void update(const std::function<std::string()>& text);
    // Clears the line, if one was written.
    void finish();

    // A bar of width marks for the part done (0..1): "[#####---------------]".
    static std::string bar(double done, int width = 20);
    // The time still to go at the pace since the start, for the part done:
    // "1 min 20 s left", "12 s left"; "" before anything is done.
    std::string time_left(double done) const;

private:
    bool shown_;
    std::function<void(const std::string&)> write_;
    std::function<Clock::time_point()> now_;
    Clock::time_point start_, last_;
    bool written_ = false;
};

}  // namespace snake::lab
