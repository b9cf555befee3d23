/*
 * Puts the console's windows on the screen and remembers where the operator leaves them. add()
 * makes an action for a companion; its trigger reaches open(), which goes through make() and
 * adopt() on first use, so that a QDialog stays a window placed by place() and other windows
 * become the content of a Panel in the workbench. Stored places pass through restore_inside()
 * before use; save_layout() writes those of the main window and the workbench, remember() those of
 * dialogs. A non-empty restored_state_ means that a remembered panel layout is in force, which
 * adopt() and place_workbench() both test. The main window is to be placed before the workbench,
 * whose default place is computed from the main window's outer rectangle.
 */
#include "ui/workspace.h"

#include "base/readout_property.h"
#include "ui/placement.h"
#include "ui/program_icon.h"
#include "ui/screen_fit.h"
#include "ui/sinfo_window.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QVariant>

#include <algorithm>

namespace snake::ui {

namespace {

// Pixels between the main window's edge and what is placed beside it.
constexpr int kGap = 8;

// The outer rectangles of a designed window's controls, where it shows.
void add_controls(const QWidget* window, std::vector<QRect>& controls) {
    if (window == nullptr || !window->isVisible()) return;
    // geometry() leaves the frame out, so this is the client corner on the screen, from which
    // child positions count: with the client at (100, 50), a control at (10, 20) is recorded at
    // (110, 70).
    const QPoint client = window->geometry().topLeft();
    // Direct children are enough, since a nested widget is drawn within its parent. Children that
    // are windows are skipped: their geometry is in screen coordinates already, and translating it
    // would shift it twice.
    for (const QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && !child->isWindow())
            controls.push_back(child->geometry().translated(client));
}

QRect outer_of(const QWidget* window) { return outer_geometry(window); }

// Callers use the result without a null check, so at least one screen must exist.
QScreen* screen_of(const QWidget& window) {
    QScreen* screen = window.screen();
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

}  // namespace

void answer_escape(QWidget& window, std::function<void()> stop) {
    if (qobject_cast<QDialog*>(&window) != nullptr) return;
    const QKeySequence escape(Qt::Key_Escape);
    // Two enabled shortcuts for the same key in the same window are ambiguous to Qt, which then
    // activates neither; hence no second one where the window has its own.
    for (const QShortcut* own : window.findChildren<QShortcut*>(Qt::FindDirectChildrenOnly))
        if (own->key() == escape) return;
    auto* shortcut = new QShortcut(escape, &window);
    QObject::connect(shortcut, &QShortcut::activated, &window, std::move(stop));
}

Workspace::Workspace(Console& console, QWidget& main_window, QWidget* sine_window)
    : console_(console), main_(main_window), sine_(sine_window), workbench_(new Workbench) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
        QApplication::setWindowIcon(program_icon());
    main_.setWindowIcon(program_icon());
    answer_escape(main_, [this] { console_.stop_everything(); });
    // The sine window is optional. One that is not a TForm2 still gets the icon and Esc, but has
    // no hook through which the workspace could place it.
    if (sine_) {
        sine_->setWindowIcon(program_icon());
        answer_escape(*sine_, [this] { console_.stop_everything(); });
        if (auto* form2 = qobject_cast<TForm2*>(sine_.data()))
            form2->place_on_show = [this] { place_sine_window(); };
    }
    workbench_->on_escape = [this] { console_.stop_everything(); };
    workbench_->installEventFilter(this);
    reset_action_ = new QAction(QStringLiteral("Reset layout"), &main_);
    reset_action_->setToolTip(
        QStringLiteral("The main window at the left, the workbench in the rest of the "
                       "screen, every panel in its first place"));
    connect(reset_action_, &QAction::triggered, this, &Workspace::reset_layout);
    // Panels made later take their remembered places from this.
    restored_state_ = QSettings().value(key(kWorkbench, "state")).toByteArray();
    // No panel exists yet; Qt keeps the places of the names in the state until adopt() claims them
    // with restoreDockWidget(). A state that is refused, for instance because it was saved under
    // another kLayoutVersion, is dropped, so that later code follows the default layout.
    if (!restored_state_.isEmpty() && !workbench_->restoreState(restored_state_, kLayoutVersion))
        restored_state_.clear();
    // Has to follow the making of reset_action_, which add_entries() puts into the menu.
    rebuild_windows_menu();
}

Workspace::~Workspace() {
    // Reads positions and panel state from the workbench, so it must run before the workbench is
    // deleted.
    save_layout();
    for (Entry& entry : entries_)
        if (entry.window && !entry.panel) {
            // Dialogs are children of the main window and are not deleted here. One still showing
            // has had no Hide event to store its place, so remember() is called directly; for one
            // already stored it finds nothing changed.
            entry.window->removeEventFilter(this);
            remember(entry);
        }
    // The hook holds a pointer to this workspace, and the sine window can outlive it.
    if (auto* form2 = qobject_cast<TForm2*>(sine_.data())) form2->place_on_show = nullptr;
    // Without this, a Hide event during the deletion would run save_layout() on a window being
    // torn down.
    workbench_->removeEventFilter(this);
    delete workbench_;
}

int Workspace::add(Companion companion, Panel::Role role) {
    // The number is the entry's index. Entries are appended and not removed, so a number stays
    // valid as long as the workspace.
    const int id = count();
    auto* action = new QAction(companion.title, &main_);
    action->setShortcut(companion.shortcut);
    // From every window of the console, unless a modal dialog is in front.
    action->setShortcutContext(Qt::ApplicationShortcut);
    // A QAction's shortcut works only once the action belongs to a widget; being in the menu of a
    // workbench not yet shown is not relied on.
    main_.addAction(action);
    // Captures the number and not the entry: a later add() may reallocate entries_ and move the
    // entries.
    connect(action, &QAction::triggered, this, [this, id] { open(id, Focus::Take); });
    Entry entry;
    entry.companion = std::move(companion);
    entry.action = action;
    entry.role = role;
    entries_.push_back(std::move(entry));
    rebuild_windows_menu();
    return id;
}

void Workspace::rebuild_windows_menu() {
    QMenu& menu = *workbench_->windows_menu();
    // clear() deletes actions the menu itself owns; these belong to the main window and can be
    // added again.
    menu.clear();
    add_entries(menu);
}

int Workspace::find(const QString& title) const {
    // Titles are compared exactly, so "Drive" does not find "Drive…"; of two equal titles, the one
    // added first is found.
    for (int id = 0; id < count(); ++id)
        if (entries_[size_t(id)].companion.title == title) return id;
    return -1;
}

void Workspace::add_entries(QMenu& menu) const {
    for (const Entry& entry : entries_) menu.addAction(entry.action);
    menu.addAction(reset_action_);
}

QString Workspace::settings_key(const Entry& entry) const {
    QString key;
    // Keeps letters and digits: "Drive…" gives "Windows/Drive". Titles that differ in other
    // characters alone would share one stored place, and renaming a companion makes it lose its
    // own.
    for (QChar c : entry.companion.title)
        if (c.isLetterOrNumber()) key += c;
    return QLatin1String(kSettingsGroup) + u'/' + key;
}

void Workspace::adopt(Entry& entry, QWidget& window) {
    // Without this, a companion left showing could keep the application running after the main
    // window closes.
    window.setAttribute(Qt::WA_QuitOnClose, false);
    window.setWindowIcon(program_icon());
    entry.window = &window;
    if (qobject_cast<QDialog*>(&window) != nullptr) {
        // A dialog stays a window of its own, in front of the main window.
        window.setParent(&main_, window.windowFlags() | Qt::Dialog);
        answer_escape(window, [this] { console_.stop_everything(); });
        window.installEventFilter(this);
        // Until place() sets this, remember() has nothing to compare with and stores nothing.
        entry.placed.reset();
        return;
    }
    // Its own Esc answers while the focus is in it, so that two panels'
    // keys never compete in the one window that holds them.
    const QKeySequence escape(Qt::Key_Escape);
    for (QShortcut* own : window.findChildren<QShortcut*>(Qt::FindDirectChildrenOnly))
        if (own->key() == escape && own->context() == Qt::WindowShortcut)
            own->setContext(Qt::WidgetWithChildrenShortcut);
    QString title = entry.companion.title;
    // "Drive…" in the menu becomes "Drive" on the panel. The single ellipsis character is what is
    // tested; three separate dots would stay.
    if (title.endsWith(u'…')) title.chop(1);
    // The panel's key is the settings key without its group: "Windows/Drive" gives "Drive". Stored
    // layouts are matched by name, so the key must stay the same from run to run.
    auto* panel = new Panel(
        title, settings_key(entry).section(u'/', 1), window, entry.role,
        [this] { console_.stop_everything(); }, workbench_);
    entry.panel = panel;
    // restoreDockWidget() fails for a panel the stored layout does not know, such as a companion
    // added since it was saved; that one goes to its default place.
    if (restored_state_.isEmpty() || !workbench_->restoreDockWidget(panel)) workbench_->put(*panel);
    // Made is not opened: open() shows it.
    panel->hide();
}

QWidget* Workspace::make(int id) {
    Entry& entry = entries_.at(size_t(id));
    if (!entry.window) {
        // The factory may return nullptr; the entry then stays unmade and the next open() tries
        // again. It must not call add(), which could move the entry that the reference above
        // points at.
        QWidget* made = entry.companion.create(workbench_);
        if (made != nullptr) adopt(entry, *made);
    }
    return entry.window;
}

QWidget* Workspace::open(int id, Focus focus) {
    Entry& entry = entries_.at(size_t(id));
    QWidget* window = make(id);
    if (window == nullptr) return nullptr;
    if (Panel* panel = entry.panel) {
        if (window->isHidden()) window->show();  // it closed itself
        show_workbench(focus);
        // A panel that is open behind another tab counts as open, and raise() alone brings it
        // forward.
        if (!panel->is_open()) panel->show();
        panel->raise();  // in front of the panels it shares its tabs with
        keep_floating_panels_on_screen();
        if (focus == Focus::Take) {
            // A floating panel is a top-level window of its own, so activating the workbench would
            // not give it the keyboard.
            QWidget* holder = panel->isFloating() ? static_cast<QWidget*>(panel) : workbench_;
            holder->raise();
            holder->activateWindow();
            focus_first_control(*window);
        }
        return window;
    }
    const bool dialog = qobject_cast<QDialog*>(window) != nullptr;
    // A dialog already showing is not placed again, so it stays where the operator moved it.
    if (!window->isVisible()) {
        place(entry);
        // A window the program opens leaves the keyboard where the operator
        // is: asked of the window system, and given back where a window
        // system activates new windows regardless.
        const bool keep = focus == Focus::Keep && !dialog;
        // A QPointer, because showing a window runs event handlers that may destroy the one that
        // was active.
        QPointer<QWidget> active = QApplication::activeWindow();
        window->setAttribute(Qt::WA_ShowWithoutActivating, keep);
        window->show();
        if (keep && active && active != window) active->activateWindow();
    }
    // A dialog comes to the front even with Focus::Keep.
    if (focus == Focus::Take || dialog) {
        window->raise();
        window->activateWindow();
    }
    return window;
}

void Workspace::focus_first_control(QWidget& content) {
    // The control that last had the focus in this content is preferred, so that reopening returns
    // the operator to it.
    QWidget* target = content.focusWidget();
    if (target == nullptr || !target->isVisible()) {
        target = nullptr;
        // The focus chain is a ring through the whole top-level window, other panels included,
        // hence the isAncestorOf() test. The search ends back at the content or after 10,000
        // steps; if nothing accepts Tab, the content itself gets the focus.
        QWidget* w = content.nextInFocusChain();
        for (int i = 0; i < 10'000 && w != &content && target == nullptr; ++i, w = w->nextInFocusChain())
            if (content.isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
                (w->focusPolicy() & Qt::TabFocus))
                target = w;
    }
    (target != nullptr ? target : &content)->setFocus(Qt::ShortcutFocusReason);
}

void Workspace::show_workbench(Focus focus) {
    if (workbench_->isVisible()) return;
    // Done at the first showing; later ones keep the place the workbench had when it was hidden.
    if (!workbench_placed_) place_workbench();
    const bool keep = focus == Focus::Keep;
    QPointer<QWidget> active = QApplication::activeWindow();
    workbench_->setAttribute(Qt::WA_ShowWithoutActivating, keep);
    workbench_->show();
    if (keep && active && active != workbench_) active->activateWindow();
}

QString Workspace::key(const char* window, const char* what) {
    return QStringLiteral("%1/%2/%3")
        .arg(QLatin1String(kSettingsGroup), QLatin1String(window), QLatin1String(what));
}

std::vector<QRect> Workspace::screens() {
    std::vector<QRect> out;
    for (const QScreen* screen : QGuiApplication::screens()) out.push_back(screen->availableGeometry());
    return out;
}

void Workspace::place_main_window() {
    const QRect available = screen_of(main_)->availableGeometry();
    const QRect outer = outer_of(&main_);
    // A missing key gives an invalid QVariant, which does not convert, so the first run takes the
    // default at the left of the available area.
    const QVariant position = QSettings().value(key(kMain, "position"));
    QRect place;
    if (position.canConvert<QPoint>())
        place = restore_inside(position.toPoint(), outer.size(), screens(), available, outer.size());
    else
        place = fit_into(QRect(available.topLeft(), outer.size()), available);
    // Just the corner is used: the main window is moved, not resized.
    main_.move(place.topLeft());
}

void Workspace::place_workbench() {
    QWidget& bench = *workbench_;
    const QRect available = screen_of(main_)->availableGeometry();
    const QMargins frame = frame_margins(&bench);
    const QSettings settings;
    const QVariant position = settings.value(key(kWorkbench, "position"));
    const QVariant size = settings.value(key(kWorkbench, "size"));
    QRect outer;
    if (position.canConvert<QPoint>() && size.canConvert<QSize>() && size.toSize().isValid()) {
        // Settings are outside input: bounded before the frame is added.
        constexpr int kLargest = 1 << 16;
        // 1 << 16 is 65,536, so a stored width of 2,000,000,000 becomes 65,536 and the frame can
        // be added without overflowing an int.
        const QSize stored = size.toSize().boundedTo(QSize(kLargest, kLargest));
        outer = restore_inside(position.toPoint(), stored.grownBy(frame), screens(), available,
                               bench.minimumSizeHint().grownBy(frame));
    } else {
        outer = workbench_beside(outer_of(&main_), available, kGap);
    }
    // Rectangles here include the frame while resize() takes the client size: an outer width of
    // 1000 with 8 pixels of frame on both sides gives 984.
    bench.resize(outer.size().shrunkBy(frame));
    bench.move(outer.topLeft());
    // After the resize, because the floor's share is taken from the workbench's height. A
    // remembered layout brings its own proportions.
    if (restored_state_.isEmpty()) workbench_->give_floor_room();
    workbench_placed_ = true;
}

void Workspace::keep_floating_panels_on_screen() {
    const QRect available = screen_of(main_)->availableGeometry();
    const QRect main = outer_of(&main_);
    for (Panel* panel : workbench_->panels()) {
        if (!panel->isFloating()) continue;
        const QMargins frame = frame_margins(panel);
        const QSize smallest = panel->minimumSizeHint().grownBy(frame);
        const QRect outer = outer_of(panel);
        QRect inside = restore_inside(outer.topLeft(), outer.size(), screens(), available, smallest);
        // Pulled back onto the screen, it may land on the main window's
        // controls: it goes beside the main window instead, or back into
        // the workbench where there is no room beside it.
        if (inside.intersects(main)) {
            const QRect beside = workbench_beside(main, available, kGap);
            // If the main window leaves 500 by 900, a floating panel of 600 by 400 becomes 500 by
            // 400; one that needs a width of at least 520 goes back into the workbench.
            if (beside.intersects(main) || beside.width() < smallest.width()) {
                panel->setFloating(false);
                continue;
            }
            inside = QRect(beside.topLeft(), outer.size().boundedTo(beside.size()).expandedTo(smallest));
        }
        // A panel that already lies well is left alone.
        if (inside != outer) {
            panel->resize(inside.size().shrunkBy(frame));
            panel->move(inside.topLeft());
        }
    }
}

void Workspace::save_layout() const {
    QSettings settings;
    // Closing the main window hides it before the workspace ends: shown once is enough.
    if (main_.windowHandle() != nullptr) settings.setValue(key(kMain, "position"), main_.pos());
    // A workbench that was not placed in this run has no meaningful geometry, and writing it would
    // overwrite the remembered one.
    if (!workbench_placed_) return;
    // While maximized, minimized or full screen, the geometry is not the operator's normal one, so
    // the stored values stay; the panel state is saved regardless.
    if (workbench_->windowState() == Qt::WindowNoState) {
        settings.setValue(key(kWorkbench, "position"), workbench_->pos());
        settings.setValue(key(kWorkbench, "size"), workbench_->size());
    }
    settings.setValue(key(kWorkbench, "state"), workbench_->saveState(kLayoutVersion));
}

void Workspace::reset_layout() {
    QSettings settings;
    // Removing a group's name removes the keys below it. The dialogs' stored places are under
    // other names and stay.
    for (const char* window : {kMain, kWorkbench})
        settings.remove(QLatin1String(kSettingsGroup) + u'/' + QLatin1String(window));
    // Cleared before place_workbench(), which otherwise would not give the floor its room; panels
    // made later then go to their default places too.
    restored_state_.clear();
    place_main_window();
    // Back to a normal window first, so that the size and position set next apply to it.
    workbench_->setWindowState(Qt::WindowNoState);
    place_workbench();
    workbench_->arrange_default();
}

std::vector<QRect> Workspace::shown_companions(const QWidget* except) const {
    std::vector<QRect> out;
    if (workbench_->isVisible()) out.push_back(outer_of(workbench_));
    // Docked panels lie within the workbench's rectangle; floating ones have to be listed
    // separately.
    for (const Panel* panel : workbench_->panels())
        if (panel->isFloating() && panel->isVisible()) out.push_back(outer_of(panel));
    // `except` is the window being placed, which must not avoid its own rectangle.
    for (const Entry& other : entries_)
        if (!other.panel && other.window && other.window != except && other.window->isVisible())
            out.push_back(outer_of(other.window));
    return out;
}

std::vector<QRect> Workspace::shown_readouts() const {
    // A panel's content names what the operator reads in it (the Robot
    // view's status), in its own coordinates.
    std::vector<QRect> out;
    for (const Entry& entry : entries_) {
        const QWidget* content = entry.window;
        if (content == nullptr || !content->isVisible()) continue;
        // Content without this property gives a null rectangle, which isValid() rejects.
        const QRect rect = content->property(kReadoutRectProperty).toRect();
        if (rect.isValid()) out.emplace_back(content->mapToGlobal(rect.topLeft()), rect.size());
    }
    return out;
}

QRect Workspace::placement_for(const QWidget& window) const {
    const QMargins frame = frame_margins(&window);
    PlacementRequest request;
    // WA_Resized is set once a size was given explicitly; before that, size() is a mere default
    // and the hint is the better measure.
    const QSize client = window.testAttribute(Qt::WA_Resized) ? window.size() : window.sizeHint();
    request.wanted = client.expandedTo(window.minimumSize()).grownBy(frame);
    const QSize least = window.minimumSize().isEmpty() ? window.minimumSizeHint() : window.minimumSize();
    // A window of fixed size, its minimum equal to its maximum, gets no smallest size in the
    // request, as it cannot shrink.
    if (least.isValid() && window.minimumSize() != window.maximumSize())
        request.smallest = least.grownBy(frame);
    request.available = screen_of(main_)->availableGeometry();
    request.gap = kGap;
    const QRect main_outer = outer_of(&main_);
    // QRect::right() is left + width - 1, hence the + 1: a main window at x = 0 and 400 wide has
    // right() = 399, and the wanted corner is at 399 + 1 + 8 = 408.
    request.near = QPoint(main_outer.right() + 1 + kGap, main_outer.top());
    for (const QWidget* designed : std::initializer_list<const QWidget*>{&main_, sine_.data()}) {
        if (designed == nullptr || !designed->isVisible()) continue;
        request.designed_windows.push_back(outer_of(designed));
        add_controls(designed, request.designed);
    }
    request.companions = shown_companions(&window);
    return place_window(request);
}

void Workspace::place(Entry& entry) {
    QWidget& window = *entry.window;
    // The layout sets the least size a window may have; it must be known
    // before the window is sized, or it would be shown smaller than it can draw.
    if (QLayout* layout = window.layout()) layout->activate();
    const QMargins frame = frame_margins(&window);
    QRect outer;
    const QSettings settings;
    const QString key = settings_key(entry);
    const QVariant position = settings.value(key + QStringLiteral("/position"));
    const QVariant size = settings.value(key + QStringLiteral("/size"));
    if (position.canConvert<QPoint>() && size.canConvert<QSize>() && size.toSize().isValid()) {
        const QSize least = window.minimumSize().grownBy(frame);
        // Settings are outside input: a size near INT_MAX must not overflow
        // before restore_inside bounds it by the screens.
        constexpr int kLargest = 1 << 16;
        const QSize stored = size.toSize().boundedTo(QSize(kLargest, kLargest));
        outer = restore_inside(position.toPoint(), stored.grownBy(frame), screens(),
                               screen_of(main_)->availableGeometry(), least);
    } else {
        outer = placement_for(window);
    }
    window.resize(outer.size().shrunkBy(frame));
    window.move(outer.topLeft());
    // Read back from the window, which may have adjusted the size it was given. remember()
    // compares the same pair, frame corner and client size, so an untouched dialog is seen as
    // unmoved.
    entry.placed = QRect(window.pos(), window.size());
}

void Workspace::place_sine_window() {
    QWidget& sine = *sine_;
    const QRect available = screen_of(main_)->availableGeometry();
    const QRect designed = fit_into(outer_of(&sine), available);
    // Its designed place, where that covers nothing of the main window's or
    // a companion's; else the nearest free place.
    std::vector<QRect> covered;
    // Just the main window's controls count as covered, not its whole rectangle, so the sine
    // window may overlap its empty areas.
    add_controls(&main_, covered);
    const std::vector<QRect> companions = shown_companions();
    covered.insert(covered.end(), companions.begin(), companions.end());
    const bool free = std::none_of(covered.begin(), covered.end(),
                                   [&designed](const QRect& r) { return r.intersects(designed); });
    QRect outer = designed;
    // The search starts from the designed corner and size, and also passes on the readouts of the
    // shown companions.
    if (!free) {
        PlacementRequest request;
        request.wanted = designed.size();
        request.near = designed.topLeft();
        request.available = available;
        request.gap = kGap;
        if (main_.isVisible()) request.designed_windows.push_back(outer_of(&main_));
        add_controls(&main_, request.designed);
        request.companions = companions;
        request.readouts = shown_readouts();
        outer = place_window(request);
    }
    if (outer.topLeft() != sine.pos()) sine.move(outer.topLeft());
}

bool Workspace::eventFilter(QObject* watched, QEvent* event) {
    // A hidden window still has its position and size, so they can be stored here. The event
    // itself is passed on.
    if (event->type() == QEvent::Hide) {
        if (watched == workbench_) save_layout();
        for (Entry& entry : entries_)
            if (entry.window == watched && !entry.panel) remember(entry);
    }
    return QObject::eventFilter(watched, event);
}

// Stored only where the operator moved or resized the window, so that a
// window nobody touched follows the rule next time.
void Workspace::remember(Entry& entry) {
    QWidget* window = entry.window;
    // Nothing is stored for a dialog that place() has not positioned or that is maximized or
    // minimized.
    if (!window || !entry.placed || window->windowState() != Qt::WindowNoState) return;
    const QRect now(window->pos(), window->size());
    if (now == *entry.placed) return;
    QSettings settings;
    settings.setValue(settings_key(entry) + QStringLiteral("/position"), now.topLeft());
    settings.setValue(settings_key(entry) + QStringLiteral("/size"), now.size());
    // The stored place becomes the new reference, so hiding the dialog again unmoved writes
    // nothing.
    entry.placed = now;
}

}  // namespace snake::ui
