#pragma once
// Beside the designed controls of the main window: the context menu of the
// connection button with every companion window of the workspace (the port
// chooser, the pose window, the script view, and what the program adds) and
// the line's recording, and "Save log…" in the log's own context menu.
// Nothing designed moves.
#include "console/auto_reconnect.h"
#include "console/console.h"
#include "link/port_list.h"
#include "station/station.h"
#include "ui/workspace.h"

#include <QObject>
#include <QString>

#include <functional>

namespace snake {

class TForm1;
class ScriptView;
class PoseWindow;
class PortChooser;

class ConsoleMenu final : public QObject {
    Q_OBJECT
public:
    // Settings keys: the chosen port and "Reconnect automatically".
    static constexpr const char* kPortKey = "port";
    static constexpr const char* kReconnectKey = "reconnect";

    ConsoleMenu(TForm1& form, Station& station, AutoReconnect& reconnect,
                PortLister lister = available_ports);

    // Where every companion window is registered; the program adds its own.
    ui::Workspace& workspace() { return workspace_; }

    // Opens the chooser; a chosen port is used from now on, and remembered
    // once it opened.
    void choose_port();
    // Uses path as the port (reconnecting when connected).
    void use_port(const QString& path);
    // The simulated controller's device, while the program runs one: the
    // chooser lists it first, and choosing it returns to the simulator. It is
    // never remembered: the next run makes a new one.
    void set_simulator(const QString& device_path);
    void toggle_recording();
    bool save_log(const QString& path);
    // The script view: opens after "read", and from the menu.
    ScriptView& script_view();
    // The pose window: teach the robot by hand.
    PoseWindow& pose_window();
    void show_pose_window();
    // The chooser, or nullptr until it was first opened.
    PortChooser* port_chooser() const;

    // The workspace's numbers of the windows registered here.
    int chooser_id() const { return chooser_id_; }
    int pose_id() const { return pose_id_; }
    int script_id() const { return script_id_; }

    // The dialogs, replaceable in tests: return a path, or empty to cancel.
    std::function<QString()> ask_record_path;
    std::function<QString()> ask_save_path;
    // Called with the chooser once it is showing; tests answer it themselves.
    std::function<void(PortChooser&)> run_chooser;

private:
    void apply_choice(PortChooser& chooser);
    void remember_port();

    TForm1& form_;
    Station& station_;
    Console& console_;
    AutoReconnect& reconnect_;
    PortLister list_ports_;
    ui::Workspace workspace_;
    QString simulator_;
    int chooser_id_ = -1;
    int pose_id_ = -1;
    int script_id_ = -1;
};

}  // namespace snake
