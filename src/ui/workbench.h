#pragma once
// The workbench: one top-level window, "Snake Console", that holds the
// console's companions (the Robot view, the Script view, the pose window, the
// Drive window, the robot profile) as panels. The operator tabs, splits,
// floats and closes them; the workspace (ui/workspace.h) registers them,
// opens them here and remembers the layout. The two designed windows stay
// windows of their own beside it.
#include <QDockWidget>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <vector>

namespace snake::ui {

// A companion as a panel of the workbench. Its content scrolls when the
// panel is smaller than the content can draw, so that a panel never makes
// the workbench larger than the screen. Closing the panel closes the
// content (which stops what it moves, or refuses); the content closing
// itself closes the panel. Esc that no control in it takes stops everything.
class Panel final : public QDockWidget {
    Q_OBJECT
public:
    // The Robot view's floor gets the most room; where the screen is wide,
    // the steering panel (the Drive) a column of its own beside it, so that
    // the readout and the floor are seen together while driving.
    enum class Role { Floor, Tool, Steering };
    Panel(const QString& title, const QString& key, QWidget& content, Role role, std::function<void()> stop,
          QWidget* parent);
    QWidget* content() const { return content_; }
    Role role() const { return role_; }
    // Opened and not closed, whether or not its tab is the one in front.
    bool is_open() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> content_;
    Role role_;
    std::function<void()> stop_;
};

class Workbench final : public QMainWindow {
    Q_OBJECT
public:
    // Screens from this size on give the Robot view's floor a row of its own
    // above the other panels; smaller ones stack every panel in one set of tabs.
    static constexpr int kRoomyWidth = 1920;
    static constexpr int kRoomyHeight = 1000;
    // Screens from this width on give the steering panel a column of its own
    // at the right, beside the floor, instead of a tab.
    static constexpr int kSideBySideWidth = 1600;

    explicit Workbench(QWidget* parent = nullptr);

    // Puts a panel where it goes in the default layout, beside those there.
    void put(Panel& panel);
    // On a roomy screen, the floor's row two thirds of the height.
    void give_floor_room();
    // Every panel back to the default layout; open ones stay open.
    void arrange_default();
    std::vector<Panel*> panels() const;
    // The "Windows" menu of its menu bar.
    QMenu* windows_menu() const { return windows_menu_; }
    bool roomy() const;
    bool wide() const;
    // Esc that no panel took (the focus on a tab or the menu bar).
    std::function<void()> on_escape;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QMenu* windows_menu_;
};

}  // namespace snake::ui
