// snake-console: the operator console.
#include "app/console_options.h"
#include "base/message.h"
#include "console/console.h"
#include "robot_view/robot_view.h"
#include "sim/pty_controller.h"
#include "sim/robot_model.h"
#include "ui/message_box.h"
#include "ui/sinfo_window.h"
#include "ui/snake_window.h"
#include "ui/window_picture.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("snake-console"));
    QApplication::setApplicationDisplayName(QStringLiteral("Snake Console"));

    const snake::ParsedOptions parsed = snake::parse_console_options(QApplication::arguments());
    if (parsed.action == snake::ParsedOptions::Action::Exit) return parsed.exit_code;
    const snake::ConsoleOptions& options = parsed.options;

    snake::use_message_boxes();
    try {
        QString port = options.port.isEmpty() ? snake::default_port_name() : options.port;
        std::unique_ptr<snake::sim::PtyController> simulator;
        std::shared_ptr<snake::sim::RobotModel> robot_model;
        if (options.simulate) {
            simulator = std::make_unique<snake::sim::PtyController>();
            simulator->set_baud(options.baud);
            robot_model = snake::sim::attach_robot_model(*simulator);  // before it starts serving
            std::string error;
            if (!simulator->start(&error)) {
                std::fprintf(stderr, "snake-console: cannot start the simulated controller: %s\n",
                             error.c_str());
                return 1;
            }
            port = QString::fromStdString(simulator->device_path());
        }

        snake::Console console(port);
        console.link().set_baud(options.baud);
        snake::TForm2 form2(console);  // created hidden; "Sin" shows it
        snake::TForm1 form1(console, form2);
        form1.show();
        form1.activateWindow();  // the hidden sine window, created first, must not take the focus
        // Beside the console: the simulated robot, moving as the frames arrive.
        std::unique_ptr<snake::RobotView> robot_view;
        if (robot_model) {
            robot_view = snake::make_robot_view(robot_model, &form1);
            robot_view->set_skipped_ticks_source([&console] { return console.skipped_ticks(); });
        }

        if (!options.screenshot.isEmpty()) {
            QTimer::singleShot(500, [&] {
                QList<QWidget*> shown;
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible()) shown << w;
                if (!snake::ui::side_by_side(shown).save(options.screenshot))
                    std::fprintf(stderr, "snake-console: cannot write %s\n", qPrintable(options.screenshot));
                QApplication::quit();
            });
        }
        QApplication::exec();
    } catch (const std::exception& e) {
        snake::show_message(QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
