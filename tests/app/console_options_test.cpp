// The snake-console command line, run as a program.
#include "support/pty.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using snake::testing::PtyPeer;

namespace {

// What one finished run left behind, with the two output streams kept apart so that tests can tell
// which one a text went to. An exit_code of -1 comes from run_console itself, when the program did
// not finish, and matches no code the tests expect.
struct ProgramRun {
    int exit_code;
    QString out, err;
};

// How the program is started: on the offscreen platform, or as over ssh with
// no display at all; settings may come from a folder of the test's own.
struct Start {
    // True selects the offscreen platform, on which windows can be opened and grabbed without a
    // screen; false takes away every display setting that run_console knows of.
    bool display = true;
    QString config_home;  // XDG_CONFIG_HOME, empty: a fresh empty folder
};

// Runs the program to its end and blocks until then. The child inherits the test's own
// environment, changed only in the display variables and the settings folder, so anything else set
// around the tests reaches the program too.
ProgramRun run_console(const QStringList& arguments, const Start& start = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (start.display) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        // All three have to go: a platform or display inherited from the desktop or the test
        // runner would otherwise give the program a display, and a run meant to prove it needs
        // none would prove nothing.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QLatin1String(name));
    }
    // Declared outside the choice below because the folder is deleted with this object, and it
    // must exist for as long as the program runs. Being new for each run, it keeps the user's own
    // settings, and those of an earlier run, out of the result.
    QTemporaryDir empty_config;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"),
               start.config_home.isEmpty() ? empty_config.path() : start.config_home);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(SNAKE_CONSOLE_PATH), arguments);
    // The wait fails after ten seconds, and also when the program could not be started; both end
    // as exit code -1. The second wait after kill() lets the process really end before the
    // QProcess is destroyed.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return {-1, {}, QStringLiteral("did not exit: a window was opened")};
    }
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// Usage errors exit with 2, which sets them apart from the 1 of a run that was understood but
// failed. The rows cover unknown options, missing values, options that do not go together and
// values out of range.
TEST(ConsoleOptions, BadOptionsExitWithUsageAndNoWindow) {
    struct Case {
        QStringList arguments;
        // Text the first error line must contain: the option at fault or, where the wording
        // matters, the whole reason.
        const char* named;
    } cases[] = {
        {{"--bogus"}, "bogus"},
        {{"--port"}, "port"},
        {{"stray"}, "stray"},
        {{"--port", "ttyUSB0", "--simulate"}, "--simulate"},
        {{"--baud", "fast"}, "--baud"},
        {{"--feedback"}, "--feedback"},
        {{"--run"}, "run"},
        {{"--run", "x.sna", "--screenshot", "x.png"}, "--screenshot"},
        {{"--baud", "0"}, "--baud"},
        {{"--record-limit", "4095"}, "--record-limit"},
        {{"--record-limit", "lots"}, "--record-limit"},
        {{"--log-lines", "9"}, "--log-lines"},
        {{"--drive", "family=slithering", "--for", "1"},
         "--drive: family is undulation, sidewinding or rolling"},
        {{"--drive", "pitch=91", "--for", "1"}, "--drive: pitch must lie within 0..90"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = run_console(c.arguments);
        EXPECT_EQ(run.exit_code, 2) << c.named;
        // One line naming the problem and the way to the help, never the help.
        const QStringList lines = run.err.split(u'\n');
        // Two lines that each end in a newline split into three parts, the last one empty. This
        // has to be an ASSERT, since the checks below index all three parts; a failure here ends
        // the test and skips the remaining rows.
        ASSERT_EQ(lines.size(), 3) << run.err.toStdString();
        EXPECT_TRUE(lines[0].startsWith(QLatin1String("snake-console: "))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QLatin1String(c.named))) << lines[0].toStdString();
        EXPECT_EQ(lines[1], QStringLiteral("Try 'snake-console --help'."));
        // The empty last part shows that the second line was ended and that nothing followed it.
        EXPECT_EQ(lines[2], QString());
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
}

// Output that was asked for belongs on standard output with exit code 0, unlike the usage errors
// above, which leave standard output empty.
TEST(ConsoleOptions, HelpAndVersion) {
    const ProgramRun help = run_console({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (const char* option : {"--port", "--simulate", "--baud", "--version"})
        EXPECT_TRUE(help.out.contains(QLatin1String(option)));
    const ProgramRun version = run_console({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_TRUE(version.out.startsWith(QLatin1String("snake-console ")));
}

TEST(ConsoleOptions, WorkWithoutADisplay) {
    const struct {
        QStringList arguments;
        int exit_code;
        const char* out_contains;
    } cases[] = {
        {{"--help"}, 0, "--list-ports"},
        {{"--version"}, 0, "snake-console "},
        {{"--list-ports"}, 0, ""},
        {{"--bogus"}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        // The same options as in the tests above, but with no platform to fall back on, so they
        // must be answered before anything needs a display.
        const ProgramRun run = run_console(c.arguments, Start{false, {}});
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QLatin1String(c.out_contains))) << run.out.toStdString();
    }
}

// Gives each test a folder of its own for scripts, robot profiles and recordings. The test
// framework builds a new fixture per test, so no file is shared between tests.
class ScriptRun : public ::testing::Test {
protected:
    // Writes text to a new numbered file, run1.sna first, and returns its path. The QFile closes
    // as the function returns, so the content is on disk before a program is started on it. EXPECT
    // is used because ASSERT cannot stand in a function that returns a value.
    QString script(const QByteArray& text) {
        const QString path = dir.filePath(QStringLiteral("run%1.sna").arg(++scripts));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        return path;
    }
    QTemporaryDir dir;
    // Counts up with each script() call, so that several files in one test do not overwrite each
    // other.
    int scripts = 0;
};

TEST_F(ScriptRun, RunsAScriptOnTheSimulatedControllerWithoutADisplayAndPrintsTheLog) {
    // Width 1200 is 4b0 in hexadecimal, so SW 1 1200 becomes the frame SW0104b0: channel 01, width
    // 04b0. DO 2 runs its body twice, which the log below shows as one Loop line, then the frame
    // and EndLoop two times.
    const QString path = script("timer 20\nSO\nDO 2\nSW 1 1200\nOD\nSC\n");
    const ProgramRun run = run_console({"--run", path, "--simulate", "--feedback"}, Start{false, {}});
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    // The log, then the time the run really took.
    const QString log =
        "FE OK\nTimer\nSO\nSO OK\nLoop\nSW0104b0\nSW0104b0 OK\nEndLoop\nSW0104b0\nSW0104b0 OK\n"
        "EndLoop\nSC\nSC OK\n";
    EXPECT_TRUE(run.out.startsWith(log)) << run.out.toStdString();
    // Only the form of the last line can be checked, as the time differs from run to run. Skipping
    // log.size() characters leaves just that line, and the anchors refuse any text after it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^run: [0-9]+\\.[0-9] s\n$"))
                    .match(run.out.mid(log.size()))
                    .hasMatch())
        << run.out.toStdString();
    EXPECT_EQ(run.err, QString());
}

TEST_F(ScriptRun, FailuresExitWithOneAndTheMessageOnStandardError) {
    // Each row is a valid command line whose work fails, hence 1 and not 2. The scripts are
    // written while this table is built, before the first run. The overlong line is a comment of
    // 82 characters, so the limit of 79 holds for comments too.
    const struct {
        const char* name;
        QStringList arguments;
        // A std::string, not a const char*, because one row puts its text together from the
        // temporary folder's path and the table must own the result.
        std::string err_contains;
    } cases[] = {
        {"a bad line", {"--run", script("SO\nJUMP 3\n"), "--simulate"}, " Ungültiges Kommando!!!"},
        {"no such script, named",
         {"--run", dir.filePath(QStringLiteral("missing.sna")), "--simulate"},
         "No such File\n" + dir.filePath(QStringLiteral("missing.sna")).toStdString() + " does not exist."},
        {"an empty script", {"--run", script("; nothing\n"), "--simulate"}, "Keine Werte"},
        {"a line with its width missing",
         {"--run", script("SO\nSW 1\nSC\n"), "--simulate"},
         "Loading stopped at line 2: SW lacks its width.\nLine 2: SW 1\n"},
        {"a line too long",
         {"--run", script("SO\n; " + QByteArray(80, '-') + "\nSC\n"), "--simulate"},
         "Loading stopped at line 2: it is longer than 79 characters."},
        {"a channel outside 0-9",
         {"--run", script("SE 12\nSO\n"), "--simulate"},
         " write_SE -- ungültige Nummer"},
        {"no such port",
         {"--run", script("SO\n"), "--port", "/dev/ttyUSB97"},
         "/dev/ttyUSB97 does not exist"},
        {"a recording to a device",
         {"--run", script("SO\n"), "--simulate", "--record", "/dev/full"},
         "cannot record to /dev/full: a recording goes to a regular file or a pipe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = run_console(c.arguments, Start{false, {}});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.err.contains(QString::fromStdString(c.err_contains))) << run.err.toStdString();
    }
}

// The robots that once let widths past their limits, run as the operator
// runs them: nothing outside a limit reaches the wire, and a run that could
// not do what was asked never exits 0.
TEST_F(ScriptRun, NothingGetsPastTheRobotProfile) {
    // Puts the given channel entries into a complete JSON profile and stores it through script(),
    // so a profile file also ends in .sna. The header, with its nine modules, stays the same
    // however many channels are listed.
    const auto profile = [&](const char* name, const QByteArray& channels) {
        return script(R"({"format": "snake-console robot profile", "version": 1, "name": ")" +
                      QByteArray(name) +
                      R"(", "modules": 9, "link_length_mm": 100, "link_mass_g": 100, "servo_speed_deg_s": 300,
                      "channels": [)" +
                      channels + "]}");
    };
    // The gripper's range of 1600 to 2000 leaves out 1500, the width SC stands for. The head
    // cannot be the cause: 1500 moved by its trim of 50 either way, to 1450 or 1550, stays within
    // 1400 to 1600.
    const QString narrow =
        profile("narrow",
                R"({"channel": 0, "name": "head", "lowest": 1400, "highest": 1600, "trim": 50,
                                       "direction": -1, "joint": 0},
                                      {"channel": 5, "name": "gripper", "lowest": 1600, "highest": 2000, "trim": 0,
                                       "direction": 1, "joint": null})");
    // A plain 1500 lies below the head's 1600, but 1500 plus the trim of 300 is 1800, inside the
    // range. So the same profile must make a script's SC fail and still let a drive run.
    const QString offset =
        profile("offset",
                R"({"channel": 0, "name": "head", "lowest": 1600, "highest": 2000, "trim": 300,
                                       "direction": 1, "joint": 0},
                                      {"channel": 1, "name": "mid", "lowest": 500, "highest": 2500, "trim": 0,
                                       "direction": 1, "joint": 1},
                                      {"channel": 2, "name": "tail", "lowest": 500, "highest": 2500, "trim": 0,
                                       "direction": 1, "joint": 2})");
    // The key lowest appears twice, first as 1400 and then as 500. A reader that quietly kept the
    // last value would let the width 1000 of the script below through, so the whole profile has to
    // be refused.
    const QString twice =
        profile("twice",
                R"({"channel": 0, "name": "head", "lowest": 1400, "highest": 1600, "lowest": 500,
                                      "trim": 0, "direction": 1, "joint": 0})");
    const QString centre = script("timer 20\nSO\nSC\n");
    // Both widths after SC are within channel 1's limits of 500 to 2500. If a frame starting with
    // SW01 shows up, the run went on after the refused line.
    const QString offset_rows = script("timer 100\nSO\nSC\nSW 1 1400\nSW 1 1600\n");
    const QString low = script("timer 20\nSW 0 1000\n");
    // Written by the last row of the table and read back after the loop, so that row has to stay
    // for the checks at the end.
    const QString recording = dir.filePath(QStringLiteral("limited.rec"));
    struct Case {
        const char* name;
        QStringList arguments;
        int exit_code;
        std::vector<const char*> said;      // in standard error
        // Searched for in standard output, where the run prints its log. The newlines around SC
        // match a whole log line only, while SW01 and SW00 match a frame to that channel with
        // whatever width.
        std::vector<const char*> not_sent;  // frames that must not reach the log
    } cases[] = {
        {"SC to a gripper outside 1500",
         {"--simulate", "--run", centre, "--robot", narrow},
         1,
         {"Channel 5 (gripper)", "Line 3: SC"},
         {"\nSC\n"}},
        {"the rows after a refused one",
         {"--simulate", "--run", offset_rows, "--robot", offset},
         1,
         {"Channel 0 (head)", "Line 3: SC"},
         {"SW01"}},
        {"a limit given twice",
         {"--simulate", "--run", low, "--robot", twice},
         1,
         {"channels[0].lowest", "given twice", "Nothing was sent."},
         {"SW00"}},
        {"the drive starts where 1500 is outside a limit",
         {"--simulate", "--drive", "speed=0.5", "--modules", "3", "--for", "1", "--robot", offset},
         0,
         {},
         {}},
        {"a drive setting given twice",
         {"--drive", "speed=0.5,speed=-0.5", "--for", "1"},
         2,
         {"speed is given twice"},
         {}},
        {"a drive beyond a day", {"--drive", "speed=0.5", "--for", "1e9"}, 2, {"at most 86400"}, {}},
        {"the drive keeps the recording's bound",
         {"--simulate", "--drive", "speed=1", "--for", "2", "--record", recording, "--record-limit", "4K"},
         0,
         {},
         {}},
    };
    // Exit codes follow the kind of failure: 1 where a profile stops a script, 2 where the drive's
    // own settings are refused as usage errors. A day is 24 times 3600, or 86400 seconds, far
    // below the 1e9 asked for.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = run_console(c.arguments, Start{false, {}});
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err.toStdString();
        for (const char* text : c.said)
            EXPECT_TRUE(run.err.contains(QLatin1String(text))) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QLatin1String("stays"))) << run.err.toStdString();
        for (const char* frame : c.not_sent)
            EXPECT_FALSE(run.out.contains(QLatin1String(frame))) << run.out.toStdString();
    }
    QFile limited(recording);
    ASSERT_TRUE(limited.open(QIODevice::ReadOnly));
    const QByteArray recorded = limited.readAll();
    // 4K means 4096 bytes, just above the 4095 that the options test expects to be refused. The
    // note saying that the bound was reached counts toward it, and reaching it does not fail the
    // run, which exits with 0.
    EXPECT_LE(recorded.size(), 4096);
    EXPECT_TRUE(recorded.contains("size bound of 4096 bytes")) << recorded.right(200).toStdString();
}

// The sample text is written as two literals because a hexadecimal escape takes in every hex digit
// that follows: joined, the 3 and the 1 would become part of the escape that starts with 9b.
TEST_F(ScriptRun, ControlCharactersFromTheScriptReachTheTerminalVisible) {
    // A title change, a bell and a screen clear, as a hostile script might hold.
    const QByteArray hostile =
        "\x1b]0;owned\x07\x1b[2J\x9b"
        "31m";
    // The two rows reach the terminal by different messages. The first quotes the script line as
    // written; the second quotes the operand in upper case, OWNED and 31M, while the escapes keep
    // their small letters.
    const struct {
        const char* name;
        QByteArray script;
        const char* shown;
    } cases[] = {
        {"a line that is no command", "SO\n" + hostile + "\n", "Line 2: \\x1b]0;owned\\x07\\x1b[2J\\x9b31m"},
        {"a bad operand", "SW 1 " + hostile + "\n", "\"\\x1b]0;OWNED\\x07\\x1b[2J\\x9b31M\" is not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = run_console({"--run", script(c.script), "--simulate"}, Start{false, {}});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.shown))) << run.err.toStdString();
        // Both streams are searched, since the log could carry the characters as well as the error
        // message. 0x9b is the one-character form of ESC followed by a bracket, so it needs the
        // same treatment as 0x1b.
        for (const QChar control : {QChar(0x1b), QChar(0x07), QChar(0x9b)})
            EXPECT_FALSE(run.err.contains(control) || run.out.contains(control)) << run.err.toStdString();
    }
}

TEST_F(ScriptRun, TheRememberedPortIsUsedAndPortOverridesItForOneRun) {
    PtyPeer remembered;
    ASSERT_TRUE(remembered.ok());
    QTemporaryDir config;
    // QFile creates the file but not the folder it lies in.
    ASSERT_TRUE(QDir(config.path()).mkpath(QStringLiteral("snake-console")));
    QFile settings(config.filePath(QStringLiteral("snake-console/snake-console.conf")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nport=" + remembered.path().toUtf8() + "\n");
    // The object lives until the test ends, so without this the text could still be in its buffer
    // when the program looks for its settings.
    settings.close();
    const QString path = script("timer 20\nSC\n");

    // Neither --port nor --simulate is given, so the port can only come from the settings file.
    // The script's timer line sends nothing, which leaves SC as the one frame to arrive.
    EXPECT_EQ(run_console({"--run", path}, Start{false, config.path()}).exit_code, 0);
    EXPECT_EQ(remembered.received(), QByteArray("SC\r"));

    PtyPeer other;
    ASSERT_TRUE(other.ok());
    // The same settings folder is used again, so the remembered port is still on file and --port
    // has to win over it.
    EXPECT_EQ(run_console({"--run", path, "--port", other.path()}, Start{false, config.path()}).exit_code, 0);
    EXPECT_EQ(other.received(), QByteArray("SC\r"));
    EXPECT_EQ(remembered.received(100), QByteArray()) << "--port counts for this run";
    // The listing marks the port this run would use, where the system lists it.
    const ProgramRun list = run_console({"--list-ports", "--port", "ttyS0"}, Start{false, config.path()});
    EXPECT_EQ(list.exit_code, 0);
    // Which ports exist depends on the machine, and an empty list passes. The mark fills the first
    // two columns and the path follows. The comparison works both ways: the chosen port must be
    // marked and no other may be. The space after the path keeps longer names that begin the same
    // from matching.
    for (const QString& line : list.out.split(u'\n', Qt::SkipEmptyParts))
        EXPECT_EQ(line.startsWith(u'*'), line.mid(2).startsWith(QStringLiteral("/dev/ttyS0 ")) ||
                                             line.mid(2) == QStringLiteral("/dev/ttyS0"))
            << line.toStdString();
}

TEST(ConsoleOptions, ExitCodesSayHowItWent) {
    QTemporaryDir dir;
    // The recording rows take their screenshot into a folder that exists, so a 1 there comes from
    // the recording alone. The screenshot also ends the program, which would otherwise stay open
    // until the time limit.
    const struct {
        const char* name;
        QStringList arguments;
        int exit_code;
    } cases[] = {
        {"help", {"--help"}, 0},
        {"screenshot written", {"--simulate", "--screenshot", dir.filePath(QStringLiteral("ok.png"))}, 0},
        {"screenshot into a folder that does not exist",
         {"--simulate", "--screenshot", dir.filePath(QStringLiteral("missing/x.png"))},
         1},
        {"recording into a folder that does not exist",
         {"--simulate", "--record", dir.filePath(QStringLiteral("missing/line.log")), "--screenshot",
          dir.filePath(QStringLiteral("r.png"))},
         1},
        {"recording to a device",
         {"--simulate", "--record", "/dev/full", "--screenshot", dir.filePath(QStringLiteral("d.png"))},
         1},
        {"recording bounded",
         {"--simulate", "--record", dir.filePath(QStringLiteral("line.log")), "--record-limit", "64K",
          "--log-lines", "100", "--screenshot", dir.filePath(QStringLiteral("b.png"))},
         0},
        {"usage error", {"--port"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs with the default Start, since taking a screenshot needs windows and therefore a
        // platform.
        EXPECT_EQ(run_console(c.arguments).exit_code, c.exit_code);
    }
}

TEST(ConsoleOptions, SimulateStartsAndClosesWithExitCodeZero) {
    // The screenshot option closes the windows after start-up, as closing
    // the main window would.
    const QString picture = QDir::temp().filePath(QStringLiteral("snake-console-options-test.png"));
    const ProgramRun run = run_console({"--simulate", "--screenshot", picture});
    EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    // The picture holds every window shown: the console and, beside it, the
    // simulated robot.
    const QImage image(picture);
    // At least 1551 pixels, more than either window's share alone. A picture that is missing or
    // unreadable loads as a null image of width 0 and fails here too.
    EXPECT_GE(image.width(), 751 + 800) << "the robot view (800 wide at the least) opens with --simulate";
    // The name is fixed and the folder shared, so a picture left behind could satisfy the width
    // check of a later run that wrote none.
    QFile::remove(picture);
}

}  // namespace
