#include "ui/workbench.h"

#include "ui/program_icon.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace snake::ui {

Panel::Panel(const QString& title, const QString& key, QWidget& content, Role role,
             std::function<void()> stop, QWidget* parent)
    : QDockWidget(title, parent), content_(&content), role_(role), stop_(std::move(stop)) {
    setObjectName(key);  // saveState() finds the panel by it
    setAccessibleName(title);
    setAccessibleDescription(QStringLiteral("%1: a panel of the workbench; it can be tabbed, moved, floated "
                                            "and closed")
                                 .arg(title));
    setWindowIcon(program_icon());
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    content.setWindowFlags(Qt::Widget);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(key + QStringLiteral("Scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);  // Tab goes straight to the content's controls
    // Content whose layout has nothing to grow keeps its own height at the
    // top of a tall panel instead of spreading its rows apart.
    const QLayout* own = content.layout();
    if (own != nullptr && !(own->expandingDirections() & Qt::Vertical)) {
        auto* holder = new QWidget(scroll);
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(&content);
        column->addStretch(1);
        scroll->setWidget(holder);
    } else {
        scroll->setWidget(&content);
    }
    setWidget(scroll);
    setFocusProxy(&content);
    content.installEventFilter(this);
}

bool Panel::is_open() const { return toggleViewAction()->isChecked(); }

void Panel::closeEvent(QCloseEvent* event) {
    // What the content does on closing (halting a drive, stopping a pose
    // sequence) happens when its panel closes, and it may refuse.
    if (content_ && content_->isVisible() && !content_->close()) {
        event->ignore();
        return;
    }
    QDockWidget::closeEvent(event);
}

namespace {

// A plain Esc that reaches a panel or the workbench stops everything; true
// when it did.
bool stopped_by_escape(QKeyEvent* event, const std::function<void()>& stop) {
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier || !stop) return false;
    stop();
    event->accept();
    return true;
}

}  // namespace

void Panel::keyPressEvent(QKeyEvent* event) {
    if (!stopped_by_escape(event, stop_)) QDockWidget::keyPressEvent(event);
}

bool Panel::eventFilter(QObject* watched, QEvent* event) {
    // The content closed itself: so does its panel, which opens it again.
    if (watched == content_ && event->type() == QEvent::HideToParent && isVisible()) hide();
    return QDockWidget::eventFilter(watched, event);
}

Workbench::Workbench(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Snake Console"));
    setObjectName(QStringLiteral("Workbench"));
    setAccessibleName(windowTitle());
    setAccessibleDescription(
        QStringLiteral("The console's panels: Robot view, Script view, pose window, "
                       "Drive and robot profile"));
    setWindowIcon(program_icon());
    setAttribute(Qt::WA_QuitOnClose, false);  // closing the main window ends the program, not this
    setDockNestingEnabled(true);
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks |
                   QMainWindow::AllowTabbedDocks | QMainWindow::GroupedDragging);
    windows_menu_ = menuBar()->addMenu(QStringLiteral("&Windows"));
    // The right column, when there is one, runs the whole height.
    setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
}

void Workbench::keyPressEvent(QKeyEvent* event) {
    if (!stopped_by_escape(event, on_escape)) QMainWindow::keyPressEvent(event);
}

bool Workbench::roomy() const {
    const QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    const QSize available = on->availableGeometry().size();
    return available.width() >= kRoomyWidth && available.height() >= kRoomyHeight;
}

bool Workbench::wide() const {
    const QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    return on->availableGeometry().width() >= kSideBySideWidth;
}

std::vector<Panel*> Workbench::panels() const {
    std::vector<Panel*> out;
    for (Panel* panel : findChildren<Panel*>(Qt::FindDirectChildrenOnly)) out.push_back(panel);
    return out;
}

void Workbench::put(Panel& panel) {
    panel.setFloating(false);
    // On a wide screen the steering panel stands beside the floor: in the
    // floor's own row where it has one, else in a column at the right.
    if (panel.role() == Panel::Role::Steering && wide()) {
        Panel* floor = nullptr;
        for (Panel* other : panels())
            if (other->role() == Panel::Role::Floor && !other->isFloating() &&
                dockWidgetArea(other) != Qt::NoDockWidgetArea && tabifiedDockWidgets(other).isEmpty())
                floor = other;
        if (floor != nullptr)
            splitDockWidget(floor, &panel, Qt::Horizontal);
        else
            addDockWidget(Qt::RightDockWidgetArea, &panel, Qt::Vertical);
        const QWidget* content = panel.content();
        const int width = content != nullptr ? content->sizeHint().width() : panel.sizeHint().width();
        resizeDocks({&panel}, {width}, Qt::Horizontal);
        give_floor_room();
        return;
    }
    // On a roomy screen the floor has the top row to itself and the other
    // panels share the bottom one as tabs; else every panel is a tab of one
    // stack, the newest in front.
    const auto row = [](const Panel& p) {
        return p.role() == Panel::Role::Floor ? Panel::Role::Floor : Panel::Role::Tool;
    };
    const bool floor_row = roomy() && panel.role() == Panel::Role::Floor;
    const Qt::DockWidgetArea area = floor_row || !roomy() ? Qt::TopDockWidgetArea : Qt::BottomDockWidgetArea;
    Panel* beside = nullptr;
    for (Panel* other : panels())
        if (other != &panel && !other->isFloating() && dockWidgetArea(other) == area &&
            (roomy() ? row(*other) == row(panel) : true))
            beside = other;
    if (beside != nullptr) {
        tabifyDockWidget(beside, &panel);
    } else {
        addDockWidget(area, &panel, Qt::Vertical);
    }
    give_floor_room();
}

void Workbench::give_floor_room() {
    if (!roomy()) return;
    // The floor as the largest panel: two thirds of the height.
    Panel* floor = nullptr;
    Panel* tool = nullptr;
    for (Panel* p : panels()) {
        if (p->isFloating()) continue;
        if (p->role() == Panel::Role::Floor && dockWidgetArea(p) == Qt::TopDockWidgetArea) floor = p;
        if (p->role() == Panel::Role::Tool && dockWidgetArea(p) == Qt::BottomDockWidgetArea) tool = p;
    }
    if (floor != nullptr && tool != nullptr)
        resizeDocks({floor, tool}, {height() * 2 / 3, height() / 3}, Qt::Vertical);
}

void Workbench::arrange_default() {
    std::vector<std::pair<Panel*, bool>> was_open;
    for (Panel* panel : panels()) {
        was_open.emplace_back(panel, panel->is_open());
        panel->setFloating(false);  // while it is still in the layout, which takes it back
        removeDockWidget(panel);
    }
    // The floor first, so that it is the first tab where all are tabs.
    std::stable_partition(was_open.begin(), was_open.end(),
                          [](const auto& p) { return p.first->role() == Panel::Role::Floor; });
    for (auto& [panel, open] : was_open) {
        put(*panel);
        panel->setVisible(open);
    }
}

}  // namespace snake::ui
