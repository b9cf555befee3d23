#pragma once
// Beside the designed controls of the main window: a context menu on the
// connection button (and Ctrl+P) to choose the port, the line's recording,
// and "Save log…" in the log's own context menu. Nothing designed moves.
#include "console/auto_reconnect.h"
#include "console/console.h"
#include "link/port_list.h"

#include <QObject>
#include <QString>

#include <functional>

namespace snake {

class TForm1;
class ScriptView;
class PoseWindow;

class ConsoleMenu final : public QObject {
    Q_OBJECT
public:
    // Settings keys: the chosen port and "Reconnect automatically".
    static constexpr const char* kPortKey = "port";
    static constexpr const char* kReconnectKey = "reconnect";

    ConsoleMenu(TForm1& form, Console& console, AutoReconnect& reconnect,
                PortLister lister = available_ports);

    // Opens the chooser; a chosen port is used from now on and remembered.
    void choose_port();
    // Uses path as the port (reconnecting when connected) and remembers it.
    void use_port(const QString& path);
    void toggle_recording();
    bool save_log(const QString& path);
    // The script view: opens after "read", and from the menu.
    ScriptView& script_view() { return *script_view_; }
    // The pose window: teach the robot by hand.
    PoseWindow& pose_window() { return *pose_window_; }
    void show_pose_window();

    // The dialogs, replaceable in tests: return a path, or empty to cancel.
    std::function<QString()> ask_record_path;
    std::function<QString()> ask_save_path;
    // Runs the chooser modally; tests answer it themselves.
    std::function<void(class PortChooser&)> run_chooser;

private:
    TForm1& form_;
    Console& console_;
    AutoReconnect& reconnect_;
    PortLister list_ports_;
    ScriptView* script_view_;  // child windows of the main window
    PoseWindow* pose_window_;
};

}  // namespace snake
