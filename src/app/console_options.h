#pragma once
// The snake-console command line.
#include "app/headless_drive.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace snake {

struct ConsoleOptions {
    QString port;             // empty: the remembered port, else the default one
    bool simulate = false;    // serve a simulated controller in-process
    bool list_ports = false;  // print the serial ports and exit
    QString run_script;       // run this script without a window, then exit
    bool feedback = false;    // with run_script: switch the controller's replies on first
    QString record;           // record the line to this file
    int baud = 9600;          // the line's rate: the port's, and the simulated line's
    QString screenshot;       // save a picture of the windows, then quit
    bool drive = false;       // drive without a window for drive_seconds, then exit
    DriveSettings drive_settings;
    int drive_modules = 9;
    bool drive_modules_given = false;  // else a gait's module count
    double drive_seconds = 0;
    bool quiet = false;   // a headless run prints its summary, not the log
    bool gamepad = true;  // --gamepad off: no gamepad is looked for
    QString robot;        // the robot profile for this run; empty: the remembered one

    std::uint64_t record_limit = std::uint64_t{1} << 30;  // bytes one recording may write
    int log_lines = 10000;                                // the log window keeps this many lines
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
