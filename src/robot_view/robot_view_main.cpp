// snake-robot-view: the simulated servo controller with its "Robot" window.
// Prints the device path first, like snake-sim, so scripts and the console
// can pick it up; ends when the window is closed or on SIGINT or SIGTERM.
#include "profile/profile_file.h"
#include "robot_view/robot_view.h"
#include "sim/live_twin.h"
#include "sim/profile_wiring.h"
#include "sim/pty_controller.h"
#include "sim/robot_model.h"
#include "sim/stop_signals.h"
#include "ui/program_icon.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// The parser names the program after the running application, which does
// not exist yet while the options are read.
QString help_text(const QCommandLineParser& parser) {
    QString text = parser.helpText();
    text.replace(QStringLiteral("<executable_name>"), QStringLiteral("snake-robot-view"));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // Before Qt's and the controller's threads exist; the stop signals then
    // only arrive through the signalfd below.
    const sigset_t stop_signals = snake::sim::block_stop_signals();

    // Settings (where the window was left) go to ~/.config/snake-console/.
    QCoreApplication::setOrganizationName(QStringLiteral("snake-console"));
    QCoreApplication::setApplicationName(QStringLiteral("snake-robot-view"));

    // The options come first: --help, --version and a usage error need no
    // display, and must not wait for one.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated servo controller on a pseudo-terminal, shown live in a window.\n"
                       "Prints the device path on the first line, then serves it until the\n"
                       "window is closed or on SIGINT or SIGTERM."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version."));
    const QCommandLineOption robot(
        QStringLiteral("robot"),
        QStringLiteral("The robot profile: its links, servo speed and which channel drives which joint, "
                       "mounted which way, with which trim."),
        QStringLiteral("PROFILE"));
    // For documentation pictures and checks: save the window after a while, then quit.
    QCommandLineOption screenshot(QStringLiteral("screenshot"), QString(), QStringLiteral("FILE"));
    screenshot.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption screenshot_after(QStringLiteral("screenshot-after"), QString(), QStringLiteral("MS"),
                                        QStringLiteral("1000"));
    screenshot_after.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({help, version, robot, screenshot, screenshot_after});

    auto fail = [&](const QString& error) {
        // One line and the way to the help: the help itself would push the
        // problem off the screen.
        std::fprintf(stderr, "snake-robot-view: %s\nTry 'snake-robot-view --help'.\n", qPrintable(error));
        return 2;
    };
    if (!parser.parse(arguments)) return fail(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    if (parser.isSet(help)) {
        std::printf("%s", qPrintable(help_text(parser)));
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("snake-robot-view %s\n", SNAKE_CONSOLE_VERSION);
        return 0;
    }
    bool delay_ok = false;
    const int delay_ms = parser.value(screenshot_after).toInt(&delay_ok);
    if (!delay_ok || delay_ms < 0)
        return fail(QStringLiteral("--screenshot-after needs a number of milliseconds"));

    // Read as the console reads --robot: a file that is no profile starts nothing.
    std::optional<snake::RobotProfile> profile;
    if (parser.isSet(robot)) {
        const QString path = parser.value(robot);
        const snake::ProfileRead read = snake::load_profile(path);
        if (!read.ok()) {
            std::fprintf(stderr, "snake-robot-view: %s\n", qPrintable(read.problem_text(path)));
            return 1;
        }
        profile = read.profile;
    }

    QApplication app(argc, argv);
    QApplication::setWindowIcon(snake::ui::program_icon());

    const int signal_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signal_fd < 0) {
        std::perror("snake-robot-view: signalfd");
        return 1;
    }
    QSocketNotifier stop_notifier(signal_fd, QSocketNotifier::Read);
    QObject::connect(&stop_notifier, &QSocketNotifier::activated, [signal_fd] {
        signalfd_siginfo info;
        while (read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {}
        QApplication::quit();
    });

    snake::sim::PtyController controller;
    const std::shared_ptr<snake::sim::RobotModel> model = snake::sim::attach_robot_model(controller);
    if (model && profile) model->twin()->set_parameters(snake::sim::twin_parameters(*profile));
    std::string error;
    if (!model || !controller.start(&error)) {
        std::fprintf(stderr, "snake-robot-view: %s\n", model ? error.c_str() : "cannot watch the controller");
        stop_notifier.setEnabled(false);
        close(signal_fd);
        return 1;
    }
    std::printf("%s\n", controller.device_path().c_str());
    std::fflush(stdout);

    // A replay runs on the live twin's robot: the profile's.
    snake::RobotView view(model);
    view.place();
    view.show();

    int exit_code = 0;
    if (parser.isSet(screenshot)) {
        const QString file = parser.value(screenshot);
        QTimer::singleShot(delay_ms, &view, [&] {
            if (!view.grab().save(file)) {
                std::fprintf(stderr, "snake-robot-view: cannot write %s\n", qPrintable(file));
                exit_code = 1;
            }
            QApplication::quit();
        });
    }
    QApplication::exec();
    controller.stop();
    stop_notifier.setEnabled(false);
    close(signal_fd);
    return exit_code;
}
