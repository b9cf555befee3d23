// The snake-console command line, run as a program.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct ProgramRun {
    int exit_code;
    QString out, err;
};

ProgramRun run_console(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(SNAKE_CONSOLE_PATH), arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return {-1, {}, QStringLiteral("did not exit: a window was opened")};
    }
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

TEST(ConsoleOptions, BadOptionsExitWithUsageAndNoWindow) {
    struct Case {
        QStringList arguments;
        const char* named;
    } cases[] = {
        {{"--bogus"}, "bogus"},
        {{"--port"}, "port"},
        {{"stray"}, "stray"},
        {{"--port", "ttyUSB0", "--simulate"}, "--simulate"},
        {{"--baud", "fast"}, "--baud"},
        {{"--baud", "0"}, "--baud"},
    };
    for (const Case& c : cases) {
        const ProgramRun run = run_console(c.arguments);
        EXPECT_EQ(run.exit_code, 2) << c.named;
        const QStringList error_lines = run.err.split(u'\n').filter(QStringLiteral("snake-console:"));
        ASSERT_EQ(error_lines.size(), 1) << run.err.toStdString();
        EXPECT_TRUE(error_lines[0].contains(QLatin1String(c.named))) << error_lines[0].toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String("Usage:")));
    }
}

TEST(ConsoleOptions, HelpAndVersion) {
    const ProgramRun help = run_console({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (const char* option : {"--port", "--simulate", "--baud", "--version"})
        EXPECT_TRUE(help.out.contains(QLatin1String(option)));
    const ProgramRun version = run_console({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_TRUE(version.out.startsWith(QLatin1String("snake-console ")));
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
    EXPECT_GT(image.width(), 751 + 900) << "the robot view opens with --simulate";
    QFile::remove(picture);
}

}  // namespace
