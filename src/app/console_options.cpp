#include "app/console_options.h"

#include <QCommandLineParser>

#include <cstdio>
#include <optional>

namespace snake {

namespace {

// The parser names the program after the running application, which does
// not exist yet while the options are read.
QString help_text(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    text.replace(QStringLiteral("<executable_name>"), QStringLiteral("snake-console"));
    return text;
}

constexpr std::uint64_t kMinRecordLimit = 4096;

// "4096", "64K", "100M", "1G": a number of bytes, the suffix counting 1024s.
std::optional<std::uint64_t> byte_count(QString text) {
    int shift = 0;
    if (text.endsWith(u'K', Qt::CaseInsensitive)) shift = 10;
    if (text.endsWith(u'M', Qt::CaseInsensitive)) shift = 20;
    if (text.endsWith(u'G', Qt::CaseInsensitive)) shift = 30;
    if (shift > 0) text.chop(1);
    bool ok = false;
    const qulonglong number = text.toULongLong(&ok);
    if (!ok || text.isEmpty() || !text.front().isDigit() || number > (~qulonglong{0} >> shift)) return {};
    return std::uint64_t{number} << shift;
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
    const QCommandLineOption record_limit(
        {QStringLiteral("record-limit")},
        QStringLiteral("End a recording of the line with a note when it reaches BYTES (a K, M or G after "
                       "the number counts 1024, 1024², 1024³; default 1G, at least 4K)."),
        QStringLiteral("BYTES"), QStringLiteral("1G"));
    const QCommandLineOption log_lines(
        {QStringLiteral("log-lines")},
        QStringLiteral("The log window keeps the last N lines (default 10000, at least 10); the recording "
                       "keeps everything."),
        QStringLiteral("N"), QStringLiteral("10000"));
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
    parser.addOptions({port, simulate, baud, list_ports, run, feedback, record, record_limit, log_lines,
                       screenshot, robot, help, version});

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
    const std::optional<std::uint64_t> limit = byte_count(parser.value(record_limit));
    if (!limit || *limit < kMinRecordLimit)
        return fail(QStringLiteral("--record-limit needs a number of bytes of at least 4K, not '%1'")
                        .arg(parser.value(record_limit)));
    result.options.record_limit = *limit;
    bool lines_ok = false;
    result.options.log_lines = parser.value(log_lines).toInt(&lines_ok);
    if (!lines_ok || result.options.log_lines < 10)
        return fail(QStringLiteral("--log-lines needs a whole number of at least 10, not '%1'")
                        .arg(parser.value(log_lines)));
    if (parser.isSet(port) && result.options.port.isEmpty())
        return fail(QStringLiteral("--port needs a device name"));
    return result;
}

}  // namespace snake
