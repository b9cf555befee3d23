#include "ui/console_menu.h"

#include "base/message.h"
#include "ui/port_chooser.h"
#include "ui/pose_window.h"
#include "ui/script_view.h"
#include "ui/snake_window.h"

#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QSettings>
#include <QShortcut>

namespace snake {

ConsoleMenu::ConsoleMenu(TForm1& form, Console& console, AutoReconnect& reconnect, PortLister lister)
    : QObject(&form),
      form_(form),
      console_(console),
      reconnect_(reconnect),
      list_ports_(std::move(lister)),
      script_view_(new ScriptView(console, form.script_runner(), &form)),
      pose_window_(new PoseWindow(console, &form)) {
    console_.add_stop_listener(pose_window_, [this] { pose_window_->stop(); });
    connect(&form_, &TForm1::script_read, script_view_, &ScriptView::show_script);
    reconnect_.set_enabled(QSettings().value(QLatin1String(kReconnectKey), false).toBool());

    ask_record_path = [this] {
        return QFileDialog::getSaveFileName(&form_, QStringLiteral("Record the line to"), QString(),
                                            QStringLiteral("Recordings (*.log *.txt);;All files (*)"));
    };
    ask_save_path = [this] {
        return QFileDialog::getSaveFileName(&form_, QStringLiteral("Save the log"), QString(),
                                            QStringLiteral("Text (*.txt *.log);;All files (*)"));
    };
    run_chooser = [](PortChooser& chooser) { chooser.exec(); };

    QPushButton* connect_button = form_.Button1;
    connect_button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(connect_button, &QWidget::customContextMenuRequested, this,
            [this, connect_button](const QPoint& at) {
                QMenu menu;
                menu.addAction(QStringLiteral("Choose port…\tCtrl+P"), this, &ConsoleMenu::choose_port);
                menu.addAction(console_.recording().running() ? QStringLiteral("Stop recording the line")
                                                              : QStringLiteral("Record the line…"),
                               this, &ConsoleMenu::toggle_recording);
                menu.exec(connect_button->mapToGlobal(at));
            });
    connect_button->setToolTip(connect_button->toolTip() +
                               QStringLiteral("\nRight click: choose the port (Ctrl+P), record the line, "
                                              "the pose window (Ctrl+T)"));
    auto* choose = new QShortcut(QKeySequence(QStringLiteral("Ctrl+P")), &form_);
    connect(choose, &QShortcut::activated, this, &ConsoleMenu::choose_port);
    auto* pose = new QShortcut(QKeySequence(QStringLiteral("Ctrl+T")), &form_);
    connect(pose, &QShortcut::activated, this, &ConsoleMenu::show_pose_window);

    QPlainTextEdit* log = form_.Memo1;
    log->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(log, &QWidget::customContextMenuRequested, this, [this, log](const QPoint& at) {
        QMenu* menu = log->createStandardContextMenu();
        menu->addSeparator();
        menu->addAction(QStringLiteral("Save log…"), this, [this] {
            const QString path = ask_save_path();
            if (!path.isEmpty()) save_log(path);
        });
        menu->exec(log->mapToGlobal(at));
        delete menu;
    });
}

void ConsoleMenu::show_pose_window() {
    pose_window_->show();
    pose_window_->raise();
    pose_window_->activateWindow();
}

void ConsoleMenu::choose_port() {
    PortChooser chooser(list_ports_, console_.link().port_name(), reconnect_.enabled(), &form_);
    run_chooser(chooser);
    if (chooser.result() != QDialog::Accepted) return;
    reconnect_.set_enabled(chooser.reconnect_automatically());
    QSettings().setValue(QLatin1String(kReconnectKey), chooser.reconnect_automatically());
    const QString path = chooser.chosen_path();
    if (!path.isEmpty()) use_port(path);
}

void ConsoleMenu::use_port(const QString& path) {
    QSettings().setValue(QLatin1String(kPortKey), path);
    if (port_path(console_.link().port_name()) == port_path(path)) return;
    const bool connected = !console_.disconnected();
    if (connected) form_.DisconnectPort();
    console_.link().set_port_name(path);
    if (connected) form_.ConnectPort();
}

void ConsoleMenu::toggle_recording() {
    LineRecording& recording = console_.recording();
    if (recording.running()) {
        recording.stop();
        return;
    }
    const QString path = ask_record_path();
    if (path.isEmpty()) return;
    QString error;
    if (!recording.start(path, console_.link().device_path(), &error))
        show_message(QStringLiteral("Cannot record the line to %1: %2").arg(path, error));
}

bool ConsoleMenu::save_log(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) ||
        file.write(form_.Memo1->toPlainText().toUtf8() + '\n') < 0 || !file.flush()) {
        show_message(file.errorString(), MessageOwner::Window,
                     QStringLiteral("Saving the log to %1").arg(path));
        return false;
    }
    return true;
}

}  // namespace snake
