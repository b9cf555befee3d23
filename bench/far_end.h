#pragma once
// Shared by the timing benchmarks: the simulated controller in-process, with
// the arrival time of every frame at the far end of the port, and figures.
#include "base/message.h"
#include "console/console.h"
#include "sim/pty_controller.h"
#include "station/station.h"
#include "support/event_loop.h"
#include "support/frame_arrivals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using Arrival = snake::testing::FrameArrivals::Arrival;

class FarEnd {
public:
    FarEnd() {
        arrivals_.attach(controller_);
        std::string error;
        if (!controller_.start(&error)) std::fprintf(stderr, "simulated controller: %s\n", error.c_str());
        station_ = std::make_unique<snake::Station>(QString::fromStdString(controller_.device_path()));
        station_->console().connect_port();
    }
    snake::Station& station() { return *station_; }
    snake::Console& console() { return station_->console(); }
    std::vector<Arrival> take() { return arrivals_.take(); }

private:
    snake::testing::FrameArrivals arrivals_;  // outlives the controller that feeds it
    snake::sim::PtyController controller_;
    std::unique_ptr<snake::Station> station_;
};

// Spacing of the frames that start each tick, against the set interval.
inline void print_tick_figures(const char* what, const std::vector<Arrival>& arrivals,
                               const std::string& tick_marker, int interval_ms) {
    std::vector<std::chrono::steady_clock::time_point> starts;
    long bytes = 0;
    for (const Arrival& a : arrivals) {
        bytes += long(a.frame.size()) + 1;
        if (a.frame.rfind(tick_marker, 0) == 0) starts.push_back(a.when);
    }
    std::vector<double> deviation;
    for (size_t i = 2; i < starts.size(); ++i) {  // the first spacing may hold a start-up step
        const double spacing = std::chrono::duration<double, std::milli>(starts[i] - starts[i - 1]).count();
        deviation.push_back(std::abs(spacing - interval_ms));
    }
    if (deviation.empty()) {
        std::printf("%-34s no ticks measured\n", what);
        return;
    }
    std::sort(deviation.begin(), deviation.end());
    double mean = 0;
    for (double d : deviation) mean += d;
    mean /= double(deviation.size());
    const double p99 =
        deviation[std::min(deviation.size() - 1, size_t(0.99 * double(deviation.size() - 1) + 0.5))];
    const double seconds =
        std::chrono::duration<double>(arrivals.back().when - arrivals.front().when).count();
    const double rate = seconds > 0 ? double(bytes) / seconds : 0;
    std::printf("%-34s ticks %4zu  deviation mean %.3f ms  p99 %.3f ms  line %6.0f B/s of 960 (%s)\n", what,
                deviation.size(), mean, p99, rate, rate > 960 ? "EXCEEDS the line" : "fits");
}
