#pragma once
// The console's main window connected to the simulated controller, with
// every frame the controller receives recorded with its arrival time.
#include "sim/pty_controller.h"
#include "support/recorders.h"
#include "ui/snake_window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace snake::testing {

struct ArrivedFrame {
    std::string frame;
    std::chrono::steady_clock::time_point when;
};

class SimSession {
public:
    SimSession() {
        controller.set_frame_listener([this](std::string_view frame, auto when) {
            std::lock_guard lock(mutex_);
            arrived_.push_back({std::string(frame), when});
        });
        std::string error;
        started = controller.start(&error);
        form = std::make_unique<TForm1>(QString::fromStdString(controller.device_path()));
    }
    std::vector<ArrivedFrame> arrived() {
        std::lock_guard lock(mutex_);
        return arrived_;
    }
    std::vector<std::string> frames() {
        std::vector<std::string> out;
        for (const ArrivedFrame& f : arrived()) out.push_back(f.frame);
        return out;
    }
    // Runs the event loop until done() holds or the time is up.
    template <typename Done>
    bool run_until(Done done, int timeout_ms = 5000) {
        QDeadlineTimer deadline(timeout_ms);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        return done();
    }

    sim::PtyController controller;
    bool started = false;
    MessageRecorder recorder;
    std::unique_ptr<TForm1> form;

private:
    std::mutex mutex_;
    std::vector<ArrivedFrame> arrived_;
};

}  // namespace snake::testing
