/*
 * Plays a script without a window: loads it into the console, opens the port and runs it until its
 * end or a failure.
 */
#include "app/headless_run.h"

#include "app/headless_session.h"
#include "script/script_loader.h"
#include "script/script_runner.h"

#include <cstdio>

namespace snake {

int run_script_headless(const HeadlessLine& line, const QString& script) {
    HeadlessSession session(line);
    Console& console = session.console();
    load_script(console.script(), script, &console.script_listing());
    // A load error shows up as failed(), asked first so that the port stays closed.
    if (session.failed() || !session.open()) return 1;

    ScriptRunner& runner = session.station().script_runner();
    runner.on_finished = [&] { session.finish(); };
    runner.rewind();
    if (session.failed()) return 1;
    runner.start_auto();
    session.exec();
    std::printf("run: %.1f s\n", session.seconds());
    std::fflush(stdout);
    return session.exit_code();
}

}  // namespace snake
