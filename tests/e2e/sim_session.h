#pragma once
// The console's main window connected to the simulated controller, with
// every frame the controller receives recorded with its arrival time.
#include "sim/pty_controller.h"
#include "support/console_windows.h"
#include "support/frame_arrivals.h"
#include "support/recorders.h"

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
        windows = std::make_unique<ConsoleWindows>(QString::fromStdString(controller.device_path()));
        form = &windows->form1;
    }
    std::vector<FrameArrivals::Arrival> arrived() const { return arrivals.all(); }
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

    FrameArrivals arrivals;  // outlives the controller that feeds it
    sim::PtyController controller;
    bool started = false;
    MessageRecorder recorder;
    std::unique_ptr<ConsoleWindows> windows;
    TForm1* form = nullptr;
};

}  // namespace snake::testing
