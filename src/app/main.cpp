// snake-console: the operator console.
#include "app/commanded_pose_feed.h"
#include "app/console_options.h"
#include "app/headless_drive.h"
#include "app/headless_run.h"
#include "base/message.h"
#include "console/auto_reconnect.h"
#include "console/console.h"
#include "link/port_list.h"
#include "profile/profile_store.h"
#include "robot_view/robot_view.h"
#include "sim/live_twin.h"
#include "sim/profile_wiring.h"
#include "sim/pty_controller.h"
#include "sim/robot_model.h"
#include "ui/console_menu.h"
#include "ui/drive_window.h"
#include "ui/message_box.h"
#include "ui/profile_window.h"
#include "ui/sinfo_window.h"
#include "ui/snake_window.h"
#include "ui/window_picture.h"
#include "ui/workspace.h"

#include <QApplication>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

namespace {

// The port for this run: --port, else the one chosen last time, else the
// first serial port. ask says that the chooser should open at start: nothing
// was chosen yet and the default does not exist.
QString port_for_this_run(const snake::ConsoleOptions& options, bool* ask) {
    *ask = false;
    if (!options.port.isEmpty()) return options.port;
    const QString remembered = QSettings().value(QLatin1String(snake::ConsoleMenu::kPortKey)).toString();
    if (!remembered.isEmpty()) return remembered;
    const QString fallback = snake::default_port_name();
    *ask = !QFileInfo::exists(snake::port_path(fallback));
    return fallback;
}

int list_ports(const snake::ConsoleOptions& options) {
    bool ask = false;
    const QString in_use = snake::port_path(port_for_this_run(options, &ask));
    const std::vector<snake::PortInfo> ports = snake::available_ports();
    if (ports.empty()) std::printf("no serial ports found\n");
    for (const snake::PortInfo& port : ports)
        std::printf("%s %s\n", port.path == in_use ? "*" : " ", port.summary().toUtf8().constData());
    return 0;
}

// The in-process simulated controller and the model its view draws.
struct Simulation {
    std::unique_ptr<snake::sim::PtyController> controller;
    std::shared_ptr<snake::sim::RobotModel> model;
};

bool start_simulation(Simulation& sim, int baud, QString* port) {
    sim.controller = std::make_unique<snake::sim::PtyController>();
    sim.controller->set_baud(baud);
    sim.model = snake::sim::attach_robot_model(*sim.controller);  // before it starts serving
    std::string error;
    if (!sim.controller->start(&error)) {
        std::fprintf(stderr, "snake-console: cannot start the simulated controller: %s\n", error.c_str());
        return false;
    }
    *port = QString::fromStdString(sim.controller->device_path());
    return true;
}

int run_windows(const snake::ConsoleOptions& options) {
    snake::use_message_boxes();
    bool ask_for_port = false;
    QString port = port_for_this_run(options, &ask_for_port);
    Simulation sim;
    if (options.simulate) {
        if (!start_simulation(sim, options.baud, &port)) return 1;
        ask_for_port = false;
    }

    snake::Station station(port);
    snake::Console& console = station.console();
    console.link().set_baud(options.baud);
    console.recording().set_size_limit(options.record_limit);  // the menu's recordings too
    if (!options.record.isEmpty()) {
        QString error;
        if (!console.recording().start(options.record, console.link().device_path(), &error)) {
            std::fprintf(stderr, "snake-console: cannot record to %s: %s\n", qPrintable(options.record),
                         qPrintable(error));
            return 1;
        }
    }
    // The robot: --robot for this run, else the remembered profile.
    const snake::StartProfile start = snake::start_profile(options.robot);
    console.set_profile(start.profile);
    station.profile_keeper().keep_in(start.path);
    snake::AutoReconnect reconnect(console);
    // The simulated robot's physics twin has the robot profile's links, servo
    // speed and wiring (channel to joint, direction, trim).
    QObject twin_follows_profile;
    if (const std::shared_ptr<snake::sim::LiveTwin> twin = sim.model ? sim.model->twin() : nullptr) {
        const auto follow_profile = [&console, twin] {
            twin->set_parameters(snake::sim::twin_parameters(console.profile(), twin->parameters()));
        };
        follow_profile();
        console.add_profile_listener(&twin_follows_profile, follow_profile);
    }
    snake::TForm2 form2(station);  // created hidden; "Sin" shows it
    snake::TForm1 form1(station, form2);
    form1.set_log_line_limit(options.log_lines);
    snake::ConsoleMenu menu(form1, station, reconnect);
    snake::ui::Workspace& workspace = menu.workspace();
    // Live steering; its module count follows the main window's "Modules"
    // while the drive is stopped.
    workspace.add({QStringLiteral("Drive…"), QKeySequence(QStringLiteral("Ctrl+D")),
                   [&station, &form1, gamepad = options.gamepad](QWidget* parent) {
                       auto* drive = new snake::DriveWindow(station, form1.Edit4->text().trimmed().toInt(),
                                                            gamepad, parent);
                       drive->follow_modules_of(*form1.Edit4);
                       return drive;
                   }},
                  snake::ui::Panel::Role::Steering);
    workspace.add({QStringLiteral("Robot profile…"), QKeySequence(QStringLiteral("Ctrl+Shift+R")),
                   [&station](QWidget* parent) { return new snake::ProfileWindow(station, parent); }});
    // The main window at the left (or where it was left), the workbench beside it.
    workspace.place_main_window();
    form1.show();
    form1.activateWindow();  // the hidden sine window, created first, must not take the focus
    if (!start.problem.isEmpty()) {
        QTimer::singleShot(0, [problem = start.problem] {
            snake::show_message(problem + QStringLiteral(" The console starts with the default profile."));
        });
    }
    if (!start.warning.isEmpty())
        QTimer::singleShot(0, [warning = start.warning] { snake::show_message(warning); });
    // Beside the console: the simulated robot, moving as the frames arrive;
    // with a real robot, the commanded pose, as the frames go out.
    std::shared_ptr<snake::sim::RobotModel> model = sim.model;
    if (!model) {
        model = std::make_shared<snake::sim::RobotModel>();
        snake::feed_commanded_pose(console, form1, model);
    }
    if (sim.model) menu.set_simulator(port);
    const int robot = workspace.add(
        {QStringLiteral("Robot view"), QKeySequence(QStringLiteral("Ctrl+R")),
         [&console, model](QWidget* parent) {
             auto* view = new snake::RobotView(model, parent);
             view->set_skipped_ticks_source([&console] { return console.skipped_ticks(); });
             view->set_line_wait_source([&console] { return console.line_wait_text(); });
             view->set_held_widths_source([&console] { return console.held_widths(); });
             // A recording replays on the robot the console drives.
             view->set_replay_robot_source([&console, model] {
                 const auto twin = model->twin();
                 return snake::sim::twin_parameters(console.profile(),
                                                    twin ? twin->parameters() : snake::sim::TwinParameters{});
             });
             return view;
         }},
        snake::ui::Panel::Role::Floor);
    if (sim.model) workspace.open(robot);

    int exit_code = 0;
    if (!options.screenshot.isEmpty()) {
        QTimer::singleShot(500, [&] {
            QList<QWidget*> shown;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible()) shown << w;
            if (!snake::ui::side_by_side(shown).save(options.screenshot)) {
                std::fprintf(stderr, "snake-console: cannot write %s\n", qPrintable(options.screenshot));
                exit_code = 1;
            }
            QApplication::quit();
        });
    } else if (ask_for_port) {
        QTimer::singleShot(0, &menu, &snake::ConsoleMenu::choose_port);
    }
    QApplication::exec();
    return exit_code;
}

// --run and --drive: the same line, port and robot, then the script or the
// drive.
int run_headless(const snake::ConsoleOptions& options, int argc, char** argv) {
    QCoreApplication app(argc, argv);
    snake::HeadlessLine line;
    line.baud = options.baud;
    line.feedback = options.feedback;
    line.record = options.record;
    line.quiet = options.quiet;
    line.record_limit = options.record_limit;
    bool ask = false;
    Simulation sim;
    if (options.simulate) {
        if (!start_simulation(sim, options.baud, &line.port)) return 1;
    } else {
        line.port = port_for_this_run(options, &ask);
    }
    // A robot named for the run that cannot be read runs nothing: its
    // limits are unknown.
    const snake::StartProfile start = snake::start_profile(options.robot);
    if (!start.problem.isEmpty()) {
        const QString outcome = options.robot.isEmpty() ? QStringLiteral("The default profile is used.")
                                                        : QStringLiteral("Nothing was sent.");
        std::fprintf(stderr, "snake-console: %s %s\n", qPrintable(start.problem), qPrintable(outcome));
        if (!options.robot.isEmpty()) return 1;
    }
    if (!start.warning.isEmpty()) std::fprintf(stderr, "snake-console: %s\n", qPrintable(start.warning));
    line.profile = start.profile;
    if (!options.drive) return snake::run_script_headless(line, options.run_script);
    const std::shared_ptr<snake::sim::LiveTwin> twin = sim.model ? sim.model->twin() : nullptr;
    // As with windows: the simulated robot's twin is the profile's robot.
    if (twin) twin->set_parameters(snake::sim::twin_parameters(start.profile, twin->parameters()));
    snake::HeadlessDrive run;
    run.line = line;
    run.settings = options.drive_settings;
    run.modules = options.drive_modules;
    run.modules_given = options.drive_modules_given;
    run.seconds = options.drive_seconds;
    const int status = snake::drive_headless(run);
    // The speed while it drove, read as it halts: the summary below comes
    // after the body has come to rest, which its last seconds include.
    const double driving_mm_s = twin ? twin->picture(snake::sim::LiveTwin::Clock::now()).speed_mm_s : 0;
    if (twin && status == 0) {
        // What the twin did, to hold a replay of the recording against: once
        // the line has carried the last frames, and the twin has had the
        // second after them in which a body still moves.
        std::uint64_t taken = sim.controller->bytes_received();
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (sim.controller->bytes_received() == taken) break;
            taken = sim.controller->bytes_received();
        }
        std::this_thread::sleep_for(snake::sim::LiveTwin::kMaxCatchUp);
        std::printf("%s\n",
                    snake::sim::twin_summary(twin->picture(snake::sim::LiveTwin::Clock::now())).c_str());
        std::printf(
            "twin: while driving, last %d s %.1f mm/s\n",
            static_cast<int>(
                std::chrono::duration_cast<std::chrono::seconds>(snake::sim::LiveTwin::kSpeedWindow).count()),
            driving_mm_s + 0.0);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setOrganizationName(QStringLiteral("snake-console"));
    QCoreApplication::setApplicationName(QStringLiteral("snake-console"));
    // The options come first: --help, --version, --list-ports and --run need
    // no display, and a usage error must not wait for one.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const snake::ParsedOptions parsed = snake::parse_console_options(arguments);
    if (parsed.action == snake::ParsedOptions::Action::Exit) return parsed.exit_code;
    const snake::ConsoleOptions& options = parsed.options;

    try {
        if (options.list_ports) return list_ports(options);
        if (!options.run_script.isEmpty() || options.drive) return run_headless(options, argc, argv);
        QApplication app(argc, argv);
        QApplication::setApplicationDisplayName(QStringLiteral("Snake Console"));
        return run_windows(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "snake-console: %s\n", e.what());
        return 1;
    }
}
