#pragma once
// The snake-console command line.
#include <QString>
#include <QStringList>

namespace snake {

struct ConsoleOptions {
    QString port;           // empty: the default serial port
    bool simulate = false;  // serve a simulated controller in-process
    int baud = 9600;        // the line's rate: the port's, and the simulated line's
    QString screenshot;     // save a picture of the windows, then quit
};

struct ParsedOptions {
    enum class Action { Run, Exit };
    Action action = Action::Run;
    int exit_code = 0;
    ConsoleOptions options;
};

// Parses arguments (argv[0] first). Help, version and errors are printed
// here: stdout for --help/--version (exit 0), stderr for errors (exit 2).
ParsedOptions parse_console_options(const QStringList& arguments);

}  // namespace snake
