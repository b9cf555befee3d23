#include "app/console_options.h"

#include <QCommandLineParser>

#include <cstdio>

namespace snake {

namespace {

// The parser names the program after the running application, which does
// not exist yet while the options are read.
QString help_text(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    text.replace(QStringLiteral("<executable_name>"), QStringLiteral("snake-console"));
    return text;
}

}  // namespace

ParsedOptions parse_console_options(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Operator console for a modular snake robot on a servo controller."));
    const QCommandLineOption port({QStringLiteral("port")},
                                  QStringLiteral("Serial device: a name such as ttyUSB0 or a full path."),
                                  QStringLiteral("NAME"));
    const QCommandLineOption simulate(
        {QStringLiteral("simulate")},
        QStringLiteral("Start the simulated controller and use its device as the port."));
    const QCommandLineOption baud(
        {QStringLiteral("baud")},
        QStringLiteral("The line's rate in baud, for the port and the simulated line (default 9600)."),
        QStringLiteral("N"), QStringLiteral("9600"));
    const QCommandLineOption list_ports({QStringLiteral("list-ports")},
                                        QStringLiteral("Print the serial ports of this machine and exit."));
    const QCommandLineOption run(
        {QStringLiteral("run")},
        QStringLiteral("Run the script FILE.sna without a window at its own TIMER pace, print the log "
                       "(frames and replies) and exit: 0 at its end, 1 when it cannot be loaded or a "
                       "command fails."),
        QStringLiteral("FILE.sna"));
    const QCommandLineOption feedback(
        {QStringLiteral("feedback")},
        QStringLiteral("With --run: have the controller answer every command (FE)."));
    const QCommandLineOption record(
        {QStringLiteral("record")},
        QStringLiteral("Append every frame and reply that crosses the line to FILE, with times."),
        QStringLiteral("FILE"));
    const QCommandLineOption screenshot(
        {QStringLiteral("screenshot")},
        QStringLiteral("Save a picture of the windows to FILE after start-up, then quit."),
        QStringLiteral("FILE"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version."));
    const QCommandLineOption robot(
        {QStringLiteral("robot")},
        QStringLiteral("Use the robot profile in <file> for this run (not remembered)."),
        QStringLiteral("file"));
    parser.addOptions(
        {port, simulate, baud, list_ports, run, feedback, record, screenshot, robot, help, version});

    ParsedOptions result;
    auto fail = [&](const QString& error) {
        std::fprintf(stderr, "snake-console: %s\n%s", qPrintable(error), qPrintable(help_text(parser)));
        result.action = ParsedOptions::Action::Exit;
        result.exit_code = 2;
        return result;
    };
    if (!parser.parse(arguments)) return fail(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    if (parser.isSet(help)) {
        std::printf("%s", qPrintable(help_text(parser)));
        result.action = ParsedOptions::Action::Exit;
        return result;
    }
    if (parser.isSet(version)) {
        std::printf("snake-console %s\n", SNAKE_CONSOLE_VERSION);
        result.action = ParsedOptions::Action::Exit;
        return result;
    }
    if (parser.isSet(port) && parser.isSet(simulate))
        return fail(QStringLiteral("--port and --simulate exclude each other"));
    result.options.port = parser.value(port);
    result.options.simulate = parser.isSet(simulate);
    result.options.screenshot = parser.value(screenshot);
    result.options.list_ports = parser.isSet(list_ports);
    result.options.run_script = parser.value(run);
    result.options.feedback = parser.isSet(feedback);
    result.options.record = parser.value(record);
    if (parser.isSet(run) && result.options.run_script.isEmpty())
        return fail(QStringLiteral("--run needs a script"));
    if (parser.isSet(feedback) && !parser.isSet(run))
        return fail(QStringLiteral("--feedback goes with --run"));
    if (parser.isSet(run) && parser.isSet(screenshot))
        return fail(QStringLiteral("--run and --screenshot exclude each other"));
    if (parser.isSet(record) && result.options.record.isEmpty())
        return fail(QStringLiteral("--record needs a file"));
    result.options.robot = parser.value(robot);
    if (parser.isSet(robot) && result.options.robot.isEmpty())
        return fail(QStringLiteral("--robot needs a file"));
    bool baud_ok = false;
    result.options.baud = parser.value(baud).toInt(&baud_ok);
    if (!baud_ok || result.options.baud <= 0)
        return fail(QStringLiteral("--baud needs a positive whole number, not '%1'").arg(parser.value(baud)));
    if (parser.isSet(port) && result.options.port.isEmpty())
        return fail(QStringLiteral("--port needs a device name"));
    return result;
}

}  // namespace snake
