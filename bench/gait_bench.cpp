// The gaits' pace measured where the frames arrive, and the line load they
// cause against what 9600 baud 8N1 carries (960 bytes per second).
#include "far_end.h"
#include "gait/sine_gait.h"
#include "gait/wave_gait.h"

namespace {

// take() right after start() throws away what has arrived so far, and the gait is stopped before
// the second take(), so the figures cover the running gait. The 8 s hold about 40 ticks, a tick
// being recognised by its channel 0 frame, SW00.
void measure_dr(FarEnd& far_end) {
    snake::WaveGait& gait = far_end.station().wave_gait();
    gait.start(snake::WaveMode::Dr);
    far_end.take();
    snake::testing::run_for(200 * 40);
    gait.stop();
    print_tick_figures("Dr at 200 ms (3 channels)", far_end.take(), "SW00", 200);
}

void measure_sine(FarEnd& far_end, int interval_ms, int ticks) {
    snake::SineGait& gait = far_end.station().sine_gait();
    gait.start(snake::designed_sine_inputs(9, QString::number(interval_ms)));
    far_end.take();
    snake::testing::run_for(interval_ms * ticks);
    gait.stop();
    const std::string label = "sine, 9 modules, at " + std::to_string(interval_ms) + " ms";
    print_tick_figures(label.c_str(), far_end.take(), "SW00", interval_ms);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    snake::set_message_sink([](const snake::OperatorMessage& message) {
        std::fprintf(stderr, "message: %s\n", qPrintable(message.text));
    });
    FarEnd far_end;
    measure_dr(far_end);
    measure_sine(far_end, 100, 60);
    // Nine 9-byte frames a tick make 81 bytes: 810 B/s at 100 ms, within the line's 960, but 4050
    // B/s if all went out every 20 ms.
    measure_sine(far_end, 20, 250);
    return 0;
}
