// Fuzzes the pose import: the input is an sna script. What the import
// refuses, it refuses whole (an error, no steps). What it accepts must mean
// what the script means: loaded by the loader and run by the runner one step
// at a time, the script sends the same frames that playing the imported
// steps sends, in the same order (twice round for a loop), and the runner's
// intervals after a step's frames add up to that step's duration.
#include "check.h"
#include "console/console.h"
#include "input_file.h"
#include "memory_device.h"
#include "pose/pose_player.h"
#include "pose/pose_script.h"
#include "qt_setup.h"
#include "script/script_loader.h"
#include "script/script_runner.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using snake::fuzz::require;

struct Wire {
    snake::fuzz::MemoryDevice* device;  // owned by the console's link
    snake::Console console;
    Wire() : Wire(new snake::fuzz::MemoryDevice) {}

private:
    explicit Wire(snake::fuzz::MemoryDevice* d)
        : device(d), console(QStringLiteral("fake"), std::unique_ptr<snake::SerialDevice>(d)) {
        console.set_line_pacing(false);
    }
};

int frame_count(const snake::PoseSequence& sequence) {
    int n = 0;
    for (const snake::PoseStep& step : sequence.steps()) n += int(step.widths.size());
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    snake::fuzz::set_up_once();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    snake::fuzz::set_up_once();
    const QByteArray script(reinterpret_cast<const char*>(data), qsizetype(size));
    const snake::PoseImport imported = snake::import_sna(script);
    if (!imported.ok()) {
        require(imported.sequence.empty() && !imported.loop, "a refused import kept steps");
        return 0;
    }
    const snake::PoseSequence& sequence = imported.sequence;
    require(!sequence.empty(), "an accepted import has no steps");
    require(sequence.size() <= snake::PoseSequence::kMaxSteps, "more steps than a sequence holds");
    for (const snake::PoseStep& step : sequence.steps()) {
        require(!step.widths.empty(), "a step without widths");
        require(step.duration_ms >= snake::PoseSequence::min_duration_ms(int(step.widths.size())) &&
                    step.duration_ms <= snake::PoseSequence::kMaxDurationMs,
                "a step's duration outside what a sequence holds");
    }
    const int passes = imported.loop ? 2 : 1;
    const int frames = passes * frame_count(sequence);

    // What playing the steps sends.
    std::string played;
    {
        Wire wire;
        // Servos that turn at once: a script's rows are sent as they are, so
        // the player must not approach its steps through intermediate widths.
        snake::RobotProfile instant = wire.console.profile();
        instant.servo_speed_deg_s = 1e9;
        wire.console.set_profile(instant);
        snake::PosePlayer player(wire.console, sequence);
        player.play(imported.loop);
        for (int i = 1; i < passes * sequence.size(); ++i) player.advance();
        player.stop();
        played = wire.device->written;
    }

    // What the loader and the runner make of the same bytes.
    require(snake::fuzz::write_input_file(data, size), "the input could not be written to a file");
    Wire wire;
    const int messages_before = snake::fuzz::messages().count;
    snake::load_script(wire.console.script(), snake::fuzz::input_file_path());
    require(snake::fuzz::messages().count == messages_before, "the loader objects to an accepted import");
    snake::ScriptRunner runner(wire.console);
    runner.rewind();
    wire.console.script_timer().set_interval(snake::ScriptRunner::kAutoIntervalMs);  // as Auto starts
    const snake::ScriptProgram& program = wire.console.script();
    std::vector<int> intervals;  // after each frame, the interval before the next tick
    bool ended = false;
    // Each step sends a frame or ends the run; the bound only stops a broken promise.
    for (int guard = 0; int(intervals.size()) < frames && guard < 4 * frames + 4; ++guard) {
        if (program.pc < 0 || program.pc >= program.instruction_count) {
            ended = true;
            break;
        }
        const std::size_t before = wire.device->writes.size();
        runner.step();
        if (wire.device->writes.size() > before) intervals.push_back(wire.console.script_timer().interval());
    }
    require(snake::fuzz::messages().count == messages_before,
            "the run of an accepted import told the operator something");
    require(wire.device->written == played, "the script sends other frames than playing its steps");
    require(int(intervals.size()) == frames, "the script sends another number of frames");
    if (!imported.loop) {
        require(ended || program.pc >= program.instruction_count, "a single play's script does not end");
    }
    // Same times: a step's frames and the intervals after them take the step's duration.
    std::size_t at = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (const snake::PoseStep& step : sequence.steps()) {
            int lasts = 0;
            for (std::size_t i = 0; i < step.widths.size(); ++i) lasts += intervals.at(at++);
            require(lasts == step.duration_ms, "a step lasts another time when the script runs");
        }
    }
    return 0;
}
