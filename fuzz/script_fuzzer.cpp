// Fuzzes the motion-script loader and runner together: the input is a .sna
// file; it is loaded into a fresh console whose link writes into memory, then
// run step by step for a bounded number of steps. Whatever the file holds,
// every step sends at most one frame, and every frame sent must be one that
// the controller accepts (the simulated board checks each one).
#include "check.h"
#include "console/console.h"
#include "input_file.h"
#include "memory_device.h"
#include "qt_setup.h"
#include "script/script_loader.h"
#include "script/script_runner.h"
#include "sim/board.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Enough for a script's loops to go round many times, few enough that a
// script that never ends still finishes an input quickly.
constexpr int kSteps = 200;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    snake::fuzz::set_up_once();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using snake::fuzz::require;
    snake::fuzz::set_up_once();
    const QString& path = snake::fuzz::input_file_path();
    require(snake::fuzz::write_input_file(data, size), "the input could not be written to a file");

    auto* device = new snake::fuzz::MemoryDevice;  // owned by the console's link
    snake::Console console(QStringLiteral("fake"), std::unique_ptr<snake::SerialDevice>(device));
    console.set_line_pacing(false);
    require(!console.feedback(), "a new console starts with feedback off");

    snake::load_script(console.script(), path);
    const snake::ScriptProgram& program = console.script();
    require(program.instruction_count >= 0 && program.instruction_count <= snake::kScriptRows,
            "the loader left a row count outside the table");

    snake::ScriptRunner runner(console);
    runner.rewind();
    snake::sim::Board board;
    for (int i = 0; i < kSteps; ++i) {
        const std::size_t writes_before = device->writes.size();
        const std::size_t bytes_before = device->written.size();
        const int messages_before = snake::fuzz::messages().count;
        runner.step();
        const std::size_t writes = device->writes.size() - writes_before;
        require(writes <= 1, "one step sent more than one frame");
        if (writes == 1) {
            const std::string frame = device->written.substr(bytes_before);
            require(!frame.empty() && frame.back() == '\r', "a frame went out without its CR");
            require(board.feed(frame).empty(), "the board answered with feedback off");
            require(board.state().frames_malformed == 0, "the script sent a frame the controller rejects");
        }
        require(program.instruction_count >= 0 && program.instruction_count <= snake::kScriptRows,
                "a step changed the row count");
        // Off the loaded rows nothing more can happen.
        if (program.pc < 0 || program.pc >= program.instruction_count) break;
        // A script caught in control rows alone stays caught; every further
        // step would only burn another ten thousand rows.
        if (snake::fuzz::messages().count != messages_before &&
            snake::fuzz::messages().last.startsWith(QStringLiteral(" Skript hängt")))
            break;
    }
    require(board.state().frames_received == device->writes.size(), "frames and writes disagree");
    require(board.buffered_bytes() == 0, "a frame was left without its CR");
    return 0;
}
