#include "ui/workspace.h"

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

#include <algorithm>

namespace snake::ui {

namespace {

constexpr int kGap = 8;

// The outer rectangles of a designed window's controls, where it shows.
void add_controls(const QWidget* window, std::vector<QRect>& controls) {
    if (window == nullptr || !window->isVisible()) return;
    const QPoint client = window->geometry().topLeft();
    for (const QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && !child->isWindow())
            controls.push_back(child->geometry().translated(client));
}

QRect outer_of(const QWidget* window) { return outer_geometry(window); }

QScreen* screen_of(const QWidget& window) {
    QScreen* screen = window.screen();
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

}  // namespace

void answer_escape(QWidget& window, std::function<void()> stop) {
    if (qobject_cast<QDialog*>(&window) != nullptr) return;
    const QKeySequence escape(Qt::Key_Escape);
    for (const QShortcut* own : window.findChildren<QShortcut*>(Qt::FindDirectChildrenOnly))
        if (own->key() == escape) return;
    auto* shortcut = new QShortcut(escape, &window);
    QObject::connect(shortcut, &QShortcut::activated, &window, std::move(stop));
}

Workspace::Workspace(Console& console, QWidget& main_window, QWidget* sine_window)
    : console_(console), main_(main_window), sine_(sine_window) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
        QApplication::setWindowIcon(program_icon());
    main_.setWindowIcon(program_icon());
    answer_escape(main_, [this] { console_.stop_everything(); });
    if (sine_) {
        sine_->setWindowIcon(program_icon());
        answer_escape(*sine_, [this] { console_.stop_everything(); });
        if (auto* form2 = qobject_cast<TForm2*>(sine_.data()))
            form2->place_on_show = [this] { place_sine_window(); };
    }
}

Workspace::~Workspace() {
    for (Entry& entry : entries_)
        if (entry.window) {
            entry.window->removeEventFilter(this);
            remember(entry);
        }
    if (auto* form2 = qobject_cast<TForm2*>(sine_.data())) form2->place_on_show = nullptr;
}

int Workspace::add(Companion companion) {
    const int id = count();
    auto* action = new QAction(companion.title, &main_);
    action->setShortcut(companion.shortcut);
    // From every window of the console, unless a modal dialog is in front.
    action->setShortcutContext(Qt::ApplicationShortcut);
    main_.addAction(action);
    connect(action, &QAction::triggered, this, [this, id] { open(id, Focus::Take); });
    entries_.push_back({std::move(companion), action, nullptr, std::nullopt});
    return id;
}

int Workspace::find(const QString& title) const {
    for (int id = 0; id < count(); ++id)
        if (entries_[size_t(id)].companion.title == title) return id;
    return -1;
}

void Workspace::add_entries(QMenu& menu) const {
    for (const Entry& entry : entries_) menu.addAction(entry.action);
}

QString Workspace::settings_key(const Entry& entry) const {
    QString key;
    for (QChar c : entry.companion.title)
        if (c.isLetterOrNumber()) key += c;
    return QLatin1String(kSettingsGroup) + u'/' + key;
}

void Workspace::adopt(Entry& entry, QWidget& window) {
    if (!window.isWindow()) window.setWindowFlag(Qt::Window, true);
    // Closing a companion never ends the program; closing the main window does.
    window.setAttribute(Qt::WA_QuitOnClose, false);
    window.setWindowIcon(program_icon());
    answer_escape(window, [this] { console_.stop_everything(); });
    window.installEventFilter(this);
    entry.window = &window;
    entry.placed.reset();
}

QWidget* Workspace::make(int id) {
    Entry& entry = entries_.at(size_t(id));
    if (!entry.window) {
        QWidget* made = entry.companion.create(&main_);
        if (made != nullptr) adopt(entry, *made);
    }
    return entry.window;
}

QWidget* Workspace::open(int id, Focus focus) {
    Entry& entry = entries_.at(size_t(id));
    QWidget* window = make(id);
    if (window == nullptr) return nullptr;
    const bool dialog = qobject_cast<QDialog*>(window) != nullptr;
    if (!window->isVisible()) {
        place(entry);
        // A window the program opens leaves the keyboard where the operator
        // is: asked of the window system, and given back where a window
        // system activates new windows regardless.
        const bool keep = focus == Focus::Keep && !dialog;
        QPointer<QWidget> active = QApplication::activeWindow();
        window->setAttribute(Qt::WA_ShowWithoutActivating, keep);
        window->show();
        if (keep && active && active != window) active->activateWindow();
    }
    if (focus == Focus::Take || dialog) {
        window->raise();
        window->activateWindow();
    }
    return window;
}

QRect Workspace::placement_for(const QWidget& window) const {
    const QMargins frame = frame_margins(&window);
    PlacementRequest request;
    const QSize client = window.testAttribute(Qt::WA_Resized) ? window.size() : window.sizeHint();
    request.wanted = client.expandedTo(window.minimumSize()).grownBy(frame);
    const QSize least = window.minimumSize().isEmpty() ? window.minimumSizeHint() : window.minimumSize();
    if (least.isValid() && window.minimumSize() != window.maximumSize())
        request.smallest = least.grownBy(frame);
    request.available = screen_of(main_)->availableGeometry();
    request.gap = kGap;
    const QRect main_outer = outer_of(&main_);
    request.near = QPoint(main_outer.right() + 1 + kGap, main_outer.top());
    for (const QWidget* designed : std::initializer_list<const QWidget*>{&main_, sine_.data()}) {
        if (designed == nullptr || !designed->isVisible()) continue;
        request.designed_windows.push_back(outer_of(designed));
        add_controls(designed, request.designed);
    }
    for (const Entry& other : entries_)
        if (other.window && other.window != &window && other.window->isVisible())
            request.companions.push_back(outer_of(other.window));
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
        std::vector<QRect> screens;
        for (const QScreen* screen : QGuiApplication::screens())
            screens.push_back(screen->availableGeometry());
        const QSize least = window.minimumSize().grownBy(frame);
        // Settings are outside input: a size near INT_MAX must not overflow
        // before restore_inside bounds it by the screens.
        constexpr int kLargest = 1 << 16;
        const QSize stored = size.toSize().boundedTo(QSize(kLargest, kLargest));
        outer = restore_inside(position.toPoint(), stored.grownBy(frame), screens,
                               screen_of(main_)->availableGeometry(), least);
    } else {
        outer = placement_for(window);
    }
    window.resize(outer.size().shrunkBy(frame));
    window.move(outer.topLeft());
    entry.placed = QRect(window.pos(), window.size());
}

void Workspace::place_sine_window() {
    QWidget& sine = *sine_;
    const QRect available = screen_of(main_)->availableGeometry();
    const QRect designed = fit_into(outer_of(&sine), available);
    // Its designed place, where that covers nothing of the main window's or
    // a companion's; else the nearest free place.
    std::vector<QRect> covered;
    add_controls(&main_, covered);
    for (const Entry& entry : entries_)
        if (entry.window && entry.window->isVisible()) covered.push_back(outer_of(entry.window));
    const bool free = std::none_of(covered.begin(), covered.end(),
                                   [&designed](const QRect& r) { return r.intersects(designed); });
    QRect outer = designed;
    if (!free) {
        PlacementRequest request;
        request.wanted = designed.size();
        request.near = designed.topLeft();
        request.available = available;
        request.gap = kGap;
        if (main_.isVisible()) request.designed_windows.push_back(outer_of(&main_));
        add_controls(&main_, request.designed);
        for (const Entry& entry : entries_)
            if (entry.window && entry.window->isVisible())
                request.companions.push_back(outer_of(entry.window));
        outer = place_window(request);
    }
    if (outer.topLeft() != sine.pos()) sine.move(outer.topLeft());
}

bool Workspace::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide)
        for (Entry& entry : entries_)
            if (entry.window == watched) remember(entry);
    return QObject::eventFilter(watched, event);
}

// Stored only where the operator moved or resized the window, so that a
// window nobody touched follows the rule next time.
void Workspace::remember(Entry& entry) {
    QWidget* window = entry.window;
    if (!window || !entry.placed || window->windowState() != Qt::WindowNoState) return;
    const QRect now(window->pos(), window->size());
    if (now == *entry.placed) return;
    QSettings settings;
    settings.setValue(settings_key(entry) + QStringLiteral("/position"), now.topLeft());
    settings.setValue(settings_key(entry) + QStringLiteral("/size"), now.size());
    entry.placed = now;
}

}  // namespace snake::ui
