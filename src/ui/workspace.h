#pragma once
// The console's workspace. Every window beside the two designed ones (the
// main window TForm1 and the sine window TForm2) is registered here once and
// from then on:
//   - has an entry in the "Connect" button's context menu, and a shortcut
//     that opens it from every window of the console;
//   - is made when it is first opened (nothing is built for a window the
//     operator never opens), and opens again after it was closed;
//   - carries the program's icon;
//   - answers Esc with Console::stop_everything() (dialogs keep Esc for
//     closing themselves);
//   - is placed by one rule (ui/placement.h): inside the screen's available
//     area, over no designed control while there is room elsewhere, beside
//     the other companions rather than on them; where the operator moved or
//     resized it is remembered and used next time, bounded by the screens;
//   - opens without taking the focus from the window the operator works in,
//     unless the operator opened it from its entry or shortcut.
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
// The factory gets the main window as the parent; the window is made a
// top-level window of its own if it is not one, and lives as long as the
// main window (unless it deletes itself on close: then it is made again).
#include "console/console.h"

#include <QAction>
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
    // Settings group of the remembered places: <kSettingsGroup>/<key>/position, .../size.
    static constexpr const char* kSettingsGroup = "Windows";

    // The designed windows keep their controls free; the sine window opens
    // at its designed place unless that covers a control of the main window
    // or a companion while there is room elsewhere.
    Workspace(Console& console, QWidget& main_window, QWidget* sine_window = nullptr);
    ~Workspace() override;

    // Registers a companion window; returns its number for the calls below.
    int add(Companion companion);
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
    // Every companion's entry, in the order they were added.
    void add_entries(QMenu& menu) const;

    // Where the window would open now by the rule, as an outer rectangle
    // (frame included), the operator's remembered place aside.
    QRect placement_for(const QWidget& window) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        Companion companion;
        QAction* action = nullptr;
        QPointer<QWidget> window;
        std::optional<QRect> placed;  // where the workspace put it: frame corner and client size
    };
    QString settings_key(const Entry& entry) const;
    void adopt(Entry& entry, QWidget& window);
    void place(Entry& entry);
    void place_sine_window();
    void remember(Entry& entry);

    Console& console_;
    QWidget& main_;
    QPointer<QWidget> sine_;
    std::vector<Entry> entries_;
};

}  // namespace snake::ui
