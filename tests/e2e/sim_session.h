#pragma once
// The console's main window connected to the simulated controller, with
// every frame the controller receives recorded with its arrival time.
#include "sim/frame_arrivals.h"
#include "sim/pty_controller.h"
#include "support/recorders.h"
#include "ui/snake_window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <string>
#include <vector>

namespace snake::testing {

class SimSession {
public:
    SimSession() {
        arrivals.attach(controller);
        std::string error;
        started = controller.start(&error);
        form = std::make_unique<TForm1>(QString::fromStdString(controller.device_path()));
    }
    std::vector<sim::FrameArrivals::Arrival> arrived() const { return arrivals.all(); }
    std::vector<std::string> frames() {
        std::vector<std::string> out;
        for (const auto& f : arrived()) out.push_back(f.frame);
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

    sim::FrameArrivals arrivals;  // outlives the controller that feeds it
    sim::PtyController controller;
    bool started = false;
    MessageRecorder recorder;
    std::unique_ptr<TForm1> form;
};

}  // namespace snake::testing
