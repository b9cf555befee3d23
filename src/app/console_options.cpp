#include "app/console_options.h"

#include <QCommandLineParser>

#include <cstdio>

namespace snake {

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
    const QCommandLineOption screenshot(
        {QStringLiteral("screenshot")},
        QStringLiteral("Save a picture of the windows to FILE after start-up, then quit."),
        QStringLiteral("FILE"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version."));
    parser.addOptions({port, simulate, baud, screenshot, help, version});

    ParsedOptions result;
    auto fail = [&](const QString& error) {
        std::fprintf(stderr, "snake-console: %s\n%s", qPrintable(error), qPrintable(parser.helpText()));
        result.action = ParsedOptions::Action::Exit;
        result.exit_code = 2;
        return result;
    };
    if (!parser.parse(arguments)) return fail(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    if (parser.isSet(help)) {
        std::printf("%s", qPrintable(parser.helpText()));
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
    bool baud_ok = false;
    result.options.baud = parser.value(baud).toInt(&baud_ok);
    if (!baud_ok || result.options.baud <= 0)
        return fail(QStringLiteral("--baud needs a positive whole number, not '%1'").arg(parser.value(baud)));
    if (parser.isSet(port) && result.options.port.isEmpty())
        return fail(QStringLiteral("--port needs a device name"));
    return result;
}

}  // namespace snake
