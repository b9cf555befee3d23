#pragma once
// The console's workspace. Every window beside the two designed ones (the
// main window TForm1 and the sine window TForm2) is registered here once and
// from then on:
//   - has an entry in the "Connect" button's context menu and in the
//     workbench's "Windows" menu, and a shortcut that opens it from every
//     window of the console;
//   - is made when it is first opened (nothing is built for a window the
//     operator never opens), and opens again after it was closed;
//   - is a panel of the workbench (ui/workbench.h), "Snake Console", which
//     the operator tabs, splits, floats and closes; a dialog (the port
//     chooser) stays a window of its own, placed by the rule of
//     ui/placement.h;
//   - answers Esc with Console::stop_everything() (dialogs keep Esc for
//     closing themselves);
//   - opens without taking the focus from the window the operator works in,
//     unless the operator opened it from its entry or shortcut.
//
// The layout: by default the main window at the left of the screen's
// available area and the workbench in the rest, covering none of its
// controls; on a roomy screen the Robot view's floor is the largest panel.
// Where the operator leaves the main window, the workbench, its panels and
// the floating ones is remembered (the settings' "Windows" group) and used
// next time, bounded by the screens; "Reset layout" returns to the default.
//
// Registering a window, typically where the program puts its windows
// together (src/app/main.cpp), through ConsoleMenu::workspace():
//
//   ui::Workspace& workspace = menu.workspace();
//   const int drive = workspace.add({QStringLiteral("Drive…"), QKeySequence(QStringLiteral("Ctrl+D")),
//                                    [&console](QWidget* parent) { return new DriveWindow(console, parent);
//                                    }});
//   ...
//   workspace.open(drive);               // the program opens it: the focus stays where it is
//   DriveWindow* w = workspace.window_as<DriveWindow>(drive);  // nullptr until first opened
//
// The factory gets the workbench as the parent; the window becomes the
// content of its panel and lives as long as the workbench.
#include "console/console.h"
#include "ui/workbench.h"

#include <QAction>
#include <QByteArray>
#include <QKeySequence>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace snake::ui {

struct Companion {
    QString title;          // its entry in the "Connect" button's menu, e.g. "Drive…"
    QKeySequence shortcut;  // opens it from every window of the console; may be empty
    std::function<QWidget*(QWidget* parent)> create;  // makes the window when it is first opened
};

// Esc on `window` calls `stop`, unless the window answers Esc already (a
// shortcut of its own) or is a dialog, which keeps Esc for closing itself.
void answer_escape(QWidget& window, std::function<void()> stop);

class Workspace final : public QObject {
    Q_OBJECT
public:
    // Settings group of the remembered layout: <kSettingsGroup>/Workbench/position,
    // .../size, .../state, <kSettingsGroup>/SnakeForm/position, and a dialog's
    // <kSettingsGroup>/<key>/position and .../size.
    static constexpr const char* kSettingsGroup = "Windows";

    // The designed windows keep their controls free; the sine window opens
    // at its designed place unless that covers a control of the main window,
    // the workbench or a floating panel while there is room elsewhere.
    Workspace(Console& console, QWidget& main_window, QWidget* sine_window = nullptr);
    ~Workspace() override;

    // Registers a companion window; returns its number for the calls below.
    // The floor (the Robot view) gets the most room in the default layout.
    int add(Companion companion, Panel::Role role = Panel::Role::Tool);
    int count() const { return int(entries_.size()); }
    const Companion& companion(int id) const { return entries_.at(size_t(id)).companion; }
    // The number of the companion with this title, or -1.
    int find(const QString& title) const;

    // Makes the window on first use, places it when it is not showing, and
    // shows it; Focus::Take raises and activates it as well.
    enum class Focus { Keep, Take };
    QWidget* open(int id, Focus focus = Focus::Keep);
    template <typename Window>
    Window* open_as(int id, Focus focus = Focus::Keep) {
        return qobject_cast<Window*>(open(id, focus));
    }
    // Makes the window if it was not made yet, without showing it.
    QWidget* make(int id);
    // The window, or nullptr until it is first made.
    QWidget* window(int id) const { return entries_.at(size_t(id)).window; }
    template <typename Window>
    Window* window_as(int id) const {
        return qobject_cast<Window*>(window(id));
    }
    // The entry that opens it (with its shortcut), as the menu shows it.
    QAction* action(int id) const { return entries_.at(size_t(id)).action; }
    // The panel that holds it in the workbench, or nullptr (not made yet, or a dialog).
    Panel* panel(int id) const { return entries_.at(size_t(id)).panel; }
    // Every companion's entry, in the order they were added, then "Reset layout".
    void add_entries(QMenu& menu) const;

    Workbench& workbench() { return *workbench_; }
    // Before the main window first shows: it goes where the operator left it,
    // else at the left of the available area, so that the workbench has the rest.
    void place_main_window();
    // The default layout again: the main window at the left, the workbench in
    // the rest, every panel in its default place; the remembered one is forgotten.
    void reset_layout();
    QAction* reset_action() const { return reset_action_; }
    // Writes the layout to the settings (done when the workbench hides and
    // when the workspace ends).
    void save_layout() const;

    // Where a dialog would open now by the rule, as an outer rectangle
    // (frame included), the operator's remembered place aside.
    QRect placement_for(const QWidget& window) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        Companion companion;
        QAction* action = nullptr;
        QPointer<QWidget> window;
        QPointer<Panel> panel;
        Panel::Role role = Panel::Role::Tool;
        std::optional<QRect> placed;  // a dialog: where the workspace put it, frame corner and client size
    };
    static constexpr const char* kWorkbench = "Workbench";
    static constexpr const char* kMain = "SnakeForm";
    static constexpr int kLayoutVersion = 1;
    static QString key(const char* window, const char* what);
    static std::vector<QRect> screens();
    static void focus_first_control(QWidget& content);
    void rebuild_windows_menu();
    QString settings_key(const Entry& entry) const;
    void adopt(Entry& entry, QWidget& window);
    void place(Entry& entry);
    void place_sine_window();
    void remember(Entry& entry);
    void show_workbench(Focus focus);
    void place_workbench();
    void keep_floating_panels_on_screen();
    std::vector<QRect> shown_companions(const QWidget* except = nullptr) const;
    // What the shown companions want kept in view, in screen coordinates.
    std::vector<QRect> shown_readouts() const;

    Console& console_;
    QWidget& main_;
    QPointer<QWidget> sine_;
    std::vector<Entry> entries_;
    Workbench* workbench_;  // owned; no parent, so that it is not kept above the main window
    QAction* reset_action_;
    QByteArray restored_state_;  // the remembered layout, for panels made after it was read
    bool workbench_placed_ = false;
};

}  // namespace snake::ui
