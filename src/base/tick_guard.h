#pragma once
// Skips a timer tick that falls due while the previous tick of the same timer
// is still running (inside a failure's message box, whose loop runs timers),
// so that nesting stays bounded.
namespace snake {

class TickGuard {
public:
    explicit TickGuard(bool& busy) : busy_(busy), entered_(!busy) { busy_ = true; }
    ~TickGuard() {
        if (entered_) busy_ = false;
    }
    TickGuard(const TickGuard&) = delete;
    TickGuard& operator=(const TickGuard&) = delete;
    // False when another tick of the same timer is still in progress.
    bool entered() const { return entered_; }

private:
    bool& busy_;
    bool entered_;
};

}  // namespace snake
