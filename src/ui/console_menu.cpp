/*
 * Registers the companion windows with a workspace and ties the main window's connection button,
 * log and file dialogs to them. Each window is registered as a factory, so its callbacks and
 * starting values are set when it is made, and later code reaches it through the id that
 * registration returned. A port choice flows from the accepted chooser to apply_choice and
 * use_port, which reconnects if a connection was open; the path is stored only once the form
 * reports that the port opened. The paths and the chooser's answer come through replaceable
 * functions.
 */
#include "ui/console_menu.h"

#include "base/message.h"
#include "script/script_loader.h"
#include "ui/file_dialogs.h"
#include "ui/port_chooser.h"
#include "ui/pose_window.h"
#include "ui/script_view.h"
#include "ui/sinfo_window.h"
#include "ui/snake_window.h"

#include <QMenu>
#include <QSettings>
#include <QShortcut>

namespace snake {

ConsoleMenu::ConsoleMenu(TForm1& form, Station& station, AutoReconnect& reconnect, PortLister lister)
    : QObject(&form),
      form_(form),
      station_(station),
      console_(station.console()),
      reconnect_(reconnect),
      list_ports_(std::move(lister)),
      workspace_(console_, form, &form.sine_window()) {
    // With nothing stored yet, automatic reconnection starts switched off.
    reconnect_.set_enabled(QSettings().value(QLatin1String(kReconnectKey), false).toBool());

    chooser_id_ = workspace_.add(
        {QStringLiteral("Choose port…"), QKeySequence(QStringLiteral("Ctrl+P")), [this](QWidget* parent) {
             auto* chooser =
                 new PortChooser(list_ports_, console_.link().port_name(), reconnect_.enabled(), parent);
             // The simulator may have been set before this chooser existed; set_simulator itself
             // updates only a chooser already made.
             chooser->set_simulator(simulator_);
             // Modal: the choice comes before anything else is sent.
             chooser->setWindowModality(Qt::ApplicationModal);
             connect(chooser, &QDialog::accepted, this, [this, chooser] { apply_choice(*chooser); });
             // Cancelling puts the tick back to the setting in force, so a chooser shown again
             // does not carry an abandoned change.
             connect(chooser, &QDialog::rejected, this,
                     [this, chooser] { chooser->reconnect_box->setChecked(reconnect_.enabled()); });
             return chooser;
         }});
    pose_id_ = workspace_.add(
        {QStringLiteral("Pose window"), QKeySequence(QStringLiteral("Ctrl+T")), [this](QWidget* parent) {
             auto* pose = new PoseWindow(station_, parent);
             pose->ask_export_path = [pose] {
                 return ui::ask_save_path(pose, ui::file_kind::kScripts,
                                          QStringLiteral("Export the sequence as a script"),
                                          QString::fromLatin1(kScriptFileFilter));
             };
             pose->ask_import_path = [pose] {
                 return ui::ask_open_path(pose, ui::file_kind::kScripts,
                                          QStringLiteral("Import a script as a sequence"),
                                          QString::fromLatin1(kScriptFileFilter));
             };
             return pose;
         }});
    script_id_ = workspace_.add(
        {QStringLiteral("Script view"), QKeySequence(QStringLiteral("Ctrl+L")),
         [this](QWidget* parent) { return new ScriptView(console_, form_.script_runner(), parent); }});
    connect(&form_, &TForm1::script_read, this, [this](const QString& path) {
        // script_view() makes the window if needed, so the script can be loaded before the window
        // is opened.
        script_view().show_script(path);
        workspace_.open(script_id_);  // the keyboard stays in the main window
    });
    // A failed open leaves the stored port as it was.
    connect(&form_, &TForm1::port_connected, this, [this](bool opened) {
        if (opened) remember_port();
    });

    // Each kind of file in the folder last used for it.
    ask_record_path = [this] {
        return ui::ask_save_path(&form_, ui::file_kind::kRecordings, QStringLiteral("Record the line to"),
                                 QString::fromLatin1(ui::kRecordingFilter));
    };
    ask_save_path = [this] {
        return ui::ask_save_path(&form_, ui::file_kind::kLogs, QStringLiteral("Save the log"),
                                 QStringLiteral("Text (*.txt *.log);;All files (*)"));
    };
    form_.OpenDialog1 = [this] {
        return ui::ask_open_path(&form_, ui::file_kind::kScripts, QString(),
                                 QString::fromLatin1(kScriptFileFilter));
    };
    TForm2& sine = form_.sine_window();
    // sine refers to the window, not to a local object, so this capture stays valid after the
    // constructor returns, as long as the window lives.
    sine.ask_save_table = [&sine] {
        return ui::ask_save_path(&sine, ui::file_kind::kSineTables, QStringLiteral("Save the sine table"),
                                 QStringLiteral("Sine tables (*.sine.json);;All files (*)"));
    };
    sine.ask_load_table = [&sine] {
        return ui::ask_open_path(&sine, ui::file_kind::kSineTables, QStringLiteral("Load a sine table"),
                                 QStringLiteral("Sine tables (*.sine.json);;All files (*)"));
    };
    run_chooser = [](PortChooser&) {};  // it is showing, modal; its buttons answer it

    QPushButton* connect_button = form_.Button1;
    connect_button->setContextMenuPolicy(Qt::CustomContextMenu);
    auto show_menu = [this, connect_button](const QPoint& at) {
        // Built afresh for each opening, so the recording entry's text matches the state at that
        // moment; exec blocks until the menu closes, so a local object is enough.
        QMenu menu;
        workspace_.add_entries(menu);
        menu.addSeparator();
        menu.addAction(console_.recording().running() ? QStringLiteral("Stop recording the line")
                                                      : QStringLiteral("Record the line…"),
                       this, &ConsoleMenu::toggle_recording);
        menu.exec(connect_button->mapToGlobal(at));
    };
    // The Menu key and Shift+F10 on the focused button open it too: the
    // Menu key through Qt's context menu event, Shift+F10 here.
    connect(connect_button, &QWidget::customContextMenuRequested, this, show_menu);
    // Limited to the button's own focus, so the keys keep their meaning in other widgets.
    auto* shift_f10 = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), connect_button, nullptr, nullptr,
                                    Qt::WidgetShortcut);
    // A key press has no pointer position, so the menu opens at the button's centre.
    connect(shift_f10, &QShortcut::activated, this,
            [show_menu, connect_button] { show_menu(connect_button->rect().center()); });
    connect_button->setToolTip(
        connect_button->toolTip() +
        QStringLiteral("\nRight click, Menu key or Shift+F10: ports, windows, recording"));
    connect_button->setAccessibleDescription(connect_button->toolTip());

    QPlainTextEdit* log = form_.Memo1;
    log->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(log, &QWidget::customContextMenuRequested, this, [this, log](const QPoint& at) {
        // Qt hands ownership of this menu to the caller, hence the delete once exec has returned.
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

// The cast is dereferenced unchecked, so script_id_ must belong to a factory that makes a
// ScriptView.
ScriptView& ConsoleMenu::script_view() { return *qobject_cast<ScriptView*>(workspace_.make(script_id_)); }

PoseWindow& ConsoleMenu::pose_window() { return *qobject_cast<PoseWindow*>(workspace_.make(pose_id_)); }

PortChooser* ConsoleMenu::port_chooser() const { return workspace_.window_as<PortChooser>(chooser_id_); }

void ConsoleMenu::show_pose_window() { workspace_.open(pose_id_, ui::Workspace::Focus::Take); }

void ConsoleMenu::set_simulator(const QString& device_path) {
    // Kept in port_path form because remember_port compares it with a path in that form.
    simulator_ = device_path.isEmpty() ? QString() : port_path(device_path);
    if (PortChooser* chooser = port_chooser()) chooser->set_simulator(simulator_);
}

void ConsoleMenu::choose_port() {
    auto* chooser = workspace_.open_as<PortChooser>(chooser_id_, ui::Workspace::Focus::Take);
    if (chooser == nullptr) return;
    // The port may have changed since the chooser was made, so it is told the current one on each
    // opening.
    chooser->set_in_use(console_.link().port_name());
    run_chooser(*chooser);
}

void ConsoleMenu::apply_choice(PortChooser& chooser) {
    // The reconnect setting is taken over even when no port was chosen.
    reconnect_.set_enabled(chooser.reconnect_automatically());
    QSettings().setValue(QLatin1String(kReconnectKey), chooser.reconnect_automatically());
    const QString path = chooser.chosen_path();
    if (!path.isEmpty()) use_port(path);
}

void ConsoleMenu::use_port(const QString& path) {
    // Both names go through port_path, so two spellings that it maps to one path count as the same
    // port, and a live connection is not dropped for nothing.
    if (port_path(console_.link().port_name()) == port_path(path)) return;
    // Read before disconnecting, since the answer decides below whether to connect again; the old
    // port is closed before the link gets its new name.
    const bool connected = !console_.disconnected();
    if (connected) form_.DisconnectPort();
    console_.link().set_port_name(path);
    if (PortChooser* chooser = port_chooser()) chooser->set_in_use(path);
    // Remembered when it opens (port_connected), now or at the next Connect.
    if (connected) form_.ConnectPort();
}

void ConsoleMenu::remember_port() {
    const QString path = port_path(console_.link().port_name());
    // Without a simulator simulator_ is empty, so only an empty path stops here.
    if (path == simulator_) return;
    QSettings().setValue(QLatin1String(kPortKey), path);
}

void ConsoleMenu::toggle_recording() {
    LineRecording& recording = console_.recording();
    if (recording.running()) {
        recording.stop();
        return;
    }
    const QString path = ask_record_path();
    // An empty path means the dialog was cancelled, and no message is shown.
    if (path.isEmpty()) return;
    QString error;
    if (!recording.start(path, console_.link().device_path(), &error))
        show_message(QStringLiteral("Cannot record the line to %1: %2").arg(path, error));
}

bool ConsoleMenu::save_log(const QString& path) {
    return station_.save_log(path, form_.Memo1->toPlainText());
}

}  // namespace snake
