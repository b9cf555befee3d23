/*
 * Turns the command line into a ParsedOptions: either settings to start with, or an Exit action
 * and its exit code. The options are declared first, then parsed in one go, and then each value is
 * converted and checked together with the options it may or may not be combined with. The first
 * check that fails decides the one message printed and ends the parsing, so the order of the
 * checks is the order in which a user meets the problems. Help and version are answered before any
 * of the checks on values and combinations.
 */
#include "app/console_options.h"

#include "app/headless_drive.h"

#include <QCommandLineParser>

#include <cstdio>
#include <optional>

namespace snake {

namespace {

// The parser names the program after the running application, which does
// not exist yet while the options are read.
QString help_text(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    // Qt writes this placeholder where the program's name belongs as long as there is no
    // application object. The name put in its place is the one the error and version messages use.
    text.replace(QStringLiteral("<executable_name>"), QStringLiteral("snake-console"));
    return text;
}

// In bytes, and inclusive: "4K" gives exactly 4096 and passes, "4095" is refused. The help text
// and the error message of --record-limit both spell it as 4K, so the three change together.
constexpr std::uint64_t kMinRecordLimit = 4096;

// "4096", "64K", "100M", "1G": a number of bytes, the suffix counting 1024s.
std::optional<std::uint64_t> byte_count(QString text) {
    // The shift is the power of two behind the suffix, 0 for a plain number. Only the last
    // character counts as a suffix, in either case: "64K" is cut to "64" and gives 64 << 10 =
    // 65536, while "64KB" stays whole and fails as a number.
    int shift = 0;
    if (text.endsWith(u'K', Qt::CaseInsensitive)) shift = 10;
    if (text.endsWith(u'M', Qt::CaseInsensitive)) shift = 20;
    if (text.endsWith(u'G', Qt::CaseInsensitive)) shift = 30;
    if (shift > 0) text.chop(1);
    bool ok = false;
    const qulonglong number = text.toULongLong(&ok);
    // The digit test refuses what toULongLong would let pass in front of a number, such as a space
    // or a plus sign. A lone "K" is empty by now and fails too. The last test keeps the shift from
    // losing high bits: with G the largest number is 2^34 - 1, and one more would wrap to 0.
    if (!ok || text.isEmpty() || !text.front().isDigit() || number > (~qulonglong{0} >> shift)) return {};
    return std::uint64_t{number} << shift;
}

}  // namespace

// Expects the program's name as the first element of arguments, as QCommandLineParser does. On a
// failure the returned options may be filled in only partly, so a caller has to look at the action
// before using them.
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
    // The default stands twice, in the help text and as the parser's default value; the same goes
    // for --record-limit, --log-lines and --modules. Only the parser's value has an effect, so a
    // change has to touch both.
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
    const QCommandLineOption drive(
        {QStringLiteral("drive")},
        QStringLiteral(
            "Drive the snake without a window: SETTINGS such as \"speed=0.5,turn=10,amplitude=30,"
            "lag=40\" (cycles/s and degrees), \"family=undulation\" (or sidewinding or rolling) and "
            "\"pitch=20\" (the lifting wave's amplitude, degrees), or \"gait=NAME\" for a gait saved "
            "by snake-gait-lab (its family, and its modules too unless --modules; the values named "
            "beside it override the gait's), for --for seconds, then halt and exit: 0 after the time, 1 when "
            "the gait cannot be read, the port cannot be opened or a command fails."),
        QStringLiteral("SETTINGS"));
    const QCommandLineOption modules(
        {QStringLiteral("modules")},
        QStringLiteral("With --drive: how many modules to drive, 2-9 (default 9, or the gait's)."),
        QStringLiteral("N"), QStringLiteral("9"));
    const QCommandLineOption for_seconds({QStringLiteral("for")},
                                         QStringLiteral("With --drive: how many seconds to drive."),
                                         QStringLiteral("SECONDS"));
    const QCommandLineOption quiet({QStringLiteral("quiet")},
                                   QStringLiteral("With --run or --drive: print only the summary (and any "
                                                  "failure), not the log."));
    const QCommandLineOption gamepad({QStringLiteral("gamepad")},
                                     QStringLiteral("on (default) or off: whether the Drive window uses a "
                                                    "gamepad."),
                                     QStringLiteral("on|off"), QStringLiteral("on"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version."));
    const QCommandLineOption robot(
        {QStringLiteral("robot")},
        QStringLiteral("Use the robot profile in <file> for this run (not remembered)."),
        QStringLiteral("file"));
    // parse() knows only what is listed here; an option declared above but left out would be
    // refused on the command line as unknown.
    parser.addOptions({port, simulate, baud, list_ports, run, feedback, record, record_limit, log_lines,
                       screenshot, robot, drive, modules, for_seconds, quiet, gamepad, help, version});

    ParsedOptions result;
    // Changes the shared result through the reference and returns a copy, so each check can be a
    // single return statement. Exit code 2 keeps a bad command line apart from the 0 and 1 that
    // --run and --drive promise in their help.
    auto fail = [&](const QString& error) {
        // One line and the way to the help: the help itself would push the
        // problem off the screen.
        std::fprintf(stderr, "snake-console: %s\nTry 'snake-console --help'.\n", qPrintable(error));
        result.action = ParsedOptions::Action::Exit;
        result.exit_code = 2;
        return result;
    };
    // parse() rather than process(): process() would print and end the program by itself, while
    // here the outcome has to come back to the caller.
    if (!parser.parse(arguments)) return fail(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    // Comes before the checks on combinations, so --help still works next to options that exclude
    // each other. An unknown option or a stray argument has already failed above.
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
    // isSet() tells whether an option was given; value() alone can't, as it returns the default,
    // or an empty string, for an option left out. That is why the checks for an empty value below
    // ask isSet() first: "--port=" is an error, no --port at all is not.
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
    // The default goes through the same conversion as a typed value. toInt refuses fractions,
    // trailing letters and numbers too large for an int, so only zero and negative numbers are
    // left for the second test.
    bool baud_ok = false;
    result.options.baud = parser.value(baud).toInt(&baud_ok);
    if (!baud_ok || result.options.baud <= 0)
        return fail(QStringLiteral("--baud needs a positive whole number, not '%1'").arg(parser.value(baud)));
    // Checked even without --record; the default "1G" then gives 1 << 30 = 1073741824 and passes.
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
    // Without the option the field keeps the value it was constructed with. The comparison is
    // exact, so "ON" is refused.
    if (parser.isSet(gamepad)) {
        const QString g = parser.value(gamepad);
        if (g != QLatin1String("on") && g != QLatin1String("off"))
            return fail(QStringLiteral("--gamepad takes on or off, not '%1'").arg(g));
        result.options.gamepad = g == QLatin1String("on");
    }
    result.options.drive = parser.isSet(drive);
    result.options.quiet = parser.isSet(quiet);
    // --quiet, --modules and --for would have no effect without the mode they belong to, so they
    // are refused instead of being silently ignored.
    if (result.options.quiet && !result.options.drive && !parser.isSet(run))
        return fail(QStringLiteral("--quiet goes with --run or --drive"));
    if (!result.options.drive && (parser.isSet(modules) || parser.isSet(for_seconds)))
        return fail(QStringLiteral("--modules and --for go with --drive"));
    if (result.options.drive) {
        if (parser.isSet(run) || parser.isSet(screenshot))
            return fail(QStringLiteral("--drive excludes --run and --screenshot"));
        QString why;
        const auto settings = parse_drive_settings(parser.value(drive), &why);
        if (!settings) return fail(QStringLiteral("--drive: %1").arg(why));
        result.options.drive_settings = *settings;
        // The parser yields 9 whether or not the user typed it. This flag keeps the difference,
        // which is needed because a saved gait brings its own module count unless --modules was
        // given.
        result.options.drive_modules_given = parser.isSet(modules);
        bool ok = false;
        result.options.drive_modules = parser.value(modules).toInt(&ok);
        if (!ok || result.options.drive_modules < 2 || result.options.drive_modules > 9)
            return fail(
                QStringLiteral("--modules needs a number from 2 to 9, not '%1'").arg(parser.value(modules)));
        // --for has no default, so its absence gets a message of its own before the conversion
        // could complain about an empty number.
        if (!parser.isSet(for_seconds)) return fail(QStringLiteral("--drive needs --for SECONDS"));
        result.options.drive_seconds = parser.value(for_seconds).toDouble(&ok);
        if (!ok || !(result.options.drive_seconds > 0) || result.options.drive_seconds > 86400)
            return fail(QStringLiteral("--for needs a number of seconds above 0 and at most 86400, not '%1'")
                            .arg(parser.value(for_seconds)));
    }
    return result;
}

}  // namespace snake
