/*
 * Runs the console on a virtual clock against a port that takes every byte and never replies. What
 * the console writes goes to the modelled line stamped with the clock's present moment, and time
 * moves on when run_until or run_alarms_until advances the clock, which lets the timers and
 * senders fire. From construction to destruction the operator's messages are caught in said_. The
 * message sinks are put back like a stack, so a lab built inside another one's lifetime must be
 * gone first.
 */
#include "gait_lab/lab_console.h"

#include "base/message.h"
#include "link/serial_device.h"

#include <memory>

namespace snake::lab {

namespace {

// Zero is a default time_point, the same origin run_until adds its seconds to; the stamps on the
// line and now_s rest on both agreeing.
double seconds_since_start(Clock::time_point t) {
    return std::chrono::duration<double>(t - Clock::time_point{}).count();
}

// The serial port of a robot in the lab: it always opens, takes every
// frame at once onto the modelled line and never answers (the lab runs
// without feedback).
class LabDevice final : public SerialDevice {
public:
    explicit LabDevice(const Clock& clock) : clock_(clock) {}
    ModelledLine& line() { return line_; }

    bool open(const QString&) override { return open_ = true; }
    OpenFailure open_failure() const override { return OpenFailure::None; }
    bool set_line_settings(int) override { return true; }
    bool close() override {
        open_ = false;
        return true;
    }
    bool is_open() const override { return open_; }
    IoResult write(const char* data, qint64 n) override {
        line_.send(std::string(data, static_cast<std::size_t>(n)), seconds_since_start(clock_.now()));
        tapped(LineDirection::Sent, data, n);
        return {true, n, false};
    }
    // What was handed over has been given its moment on the modelled wire.
    void discard_output() override {}
    void discard_input() override {}
    IoResult read_byte(char*) override { return {true, 0, false}; }
    QString error_text() const override { return {}; }
    void set_gone_handler(std::function<void()>) override {}

private:
    const Clock& clock_;
    ModelledLine line_;
    bool open_ = false;
};

std::unique_ptr<SerialDevice> lab_device(const Clock& clock, ModelledLine** line) {
    auto device = std::make_unique<LabDevice>(clock);
    *line = &device->line();
    return device;
}

}  // namespace

// The member order matters here: clock_ must exist before the device refers to it, and line_,
// declared before station_, is filled in while station_'s arguments are evaluated.
LabConsole::LabConsole(const RobotProfile& profile)
    : station_(QStringLiteral("lab"), lab_device(clock_, &line_), clock_) {
    // Installed before the profile is set and the port connected, so that whatever those two
    // report lands in said_.
    previous_sink_ = set_message_sink([this](const OperatorMessage& m) {
        said_ << (m.detail.isEmpty() ? m.text
                                     : m.text + QStringLiteral(" (") + m.detail + QStringLiteral(")"));
    });
    console().set_profile(profile);
    console().connect_port();
}

LabConsole::~LabConsole() {
    console().recording().stop();
    // said_ is destroyed before station_, so a sink left in place would append to a dead list if
    // the station spoke while coming down.
    set_message_sink(previous_sink_);
}

double LabConsole::now_s() const { return seconds_since_start(clock_.now()); }

void LabConsole::run_until(double t) {
    clock_.advance_to(Clock::time_point{} + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double>(std::max(0.0, t))));
}

bool LabConsole::run_alarms_until(const std::function<bool()>& done) {
    for (int i = 0; i < kMaxDryAlarms; ++i) {
        Clock::time_point due;
        // done is asked only after an alarm has run, never before the first one.
        if (!clock_.next_due(&due)) return false;
        clock_.advance_to(due);
        if (done()) return true;
    }
    return false;
}

bool LabConsole::record_to(const std::string& path, std::string* error) {
    QString why;
    console().recording().set_clock_name(QStringLiteral("the lab's simulated clock, from the run's start"));
    if (console().recording().start(QString::fromStdString(path), QStringLiteral("lab"), &why)) return true;
    *error = why.toStdString();
    return false;
}

}  // namespace snake::lab
