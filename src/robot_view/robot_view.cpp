#include "robot_view/robot_view.h"

#include "base/message.h"
#include "base/readout_property.h"
#include "base/servo_facts.h"
#include "replay/modelled_line.h"
#include "robot_view/floor_view.h"
#include "robot_view/replay_bar.h"
#include "ui/file_dialogs.h"
#include "ui/screen_fit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSettings>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <numbers>
#include <optional>
#include <vector>

namespace snake {
namespace {

using Clock = sim::RobotModel::Clock;

constexpr double kMargin = 10;
// The table, status and chart column: this wide where there is room, down
// to the narrowest that still holds the table's columns.
constexpr double kSideWidth = 460;
constexpr double kNarrowestSide = 330;
constexpr double kMaxModuleLength = 72;

// One colour per channel, shared by the chain's joints, the table and the chart.
const std::array<QColor, sim::kChannelCount> kChannelColours = {
    QColor(0x1f, 0x77, 0xb4), QColor(0xff, 0x7f, 0x0e), QColor(0x2c, 0xa0, 0x2c), QColor(0xd6, 0x27, 0x28),
    QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b), QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f),
    QColor(0xbc, 0xbd, 0x22), QColor(0x17, 0xbe, 0xcf)};

const QColor kWindowBackground(0xee, 0xee, 0xea);
const QColor kPanelBackground(0xfa, 0xfa, 0xf7);
const QColor kPanelBorder(0xb0, 0xb0, 0xb0);
const QColor kIdleText(0x9a, 0x9a, 0x9a);
const QColor kOverCapacity(0xc8, 0x1e, 0x1e);
const QColor kWithinCapacity(0x3c, 0x96, 0x3c);

QColor module_colour(sim::ServoPower power) {
    switch (power) {
    case sim::ServoPower::Off: return QColor(0xc4, 0xc4, 0xc4);
    case sim::ServoPower::Disabled: return QColor(0xf0, 0xbe, 0x50);
    case sim::ServoPower::Enabled: return QColor(0x64, 0xb4, 0x64);
    }
    return Qt::gray;
}

QString power_text(sim::ServoPower power) {
    switch (power) {
    case sim::ServoPower::Off: return QStringLiteral("servos off");
    case sim::ServoPower::Disabled: return QStringLiteral("disabled");
    case sim::ServoPower::Enabled: return QStringLiteral("enabled");
    }
    return {};
}

struct Layout {
    QRectF snake, table, status, chart;
};

// The top view takes the left, as high as the window, so that the chain can
// be large; the table, the status and the chart are stacked on the right.
Layout layout_for(const QRectF& all, double row_height) {
    Layout l;
    const double top = all.top() + kMargin;
    const double bottom = all.bottom() - kMargin;
    const double side_width = std::clamp(all.width() * 0.4, kNarrowestSide, kSideWidth);
    l.snake = QRectF(all.left() + kMargin, top, all.width() - side_width - 3 * kMargin, bottom - top);
    const double side = l.snake.right() + kMargin;
    l.table = QRectF(side, top, side_width, row_height * (sim::kChannelCount + 1) + 8);
    l.status = QRectF(side, l.table.bottom() + kMargin, side_width, row_height * 8 + 32);
    l.chart = QRectF(side, l.status.bottom() + kMargin, side_width, bottom - l.status.bottom() - kMargin);
    return l;
}

void draw_panel(QPainter& p, const QRectF& area, const QString& title) {
    p.setPen(kPanelBorder);
    p.setBrush(kPanelBackground);
    p.drawRoundedRect(area, 6, 6);
    if (!title.isEmpty()) {
        p.setPen(Qt::darkGray);
        p.drawText(area.adjusted(8, 4, -8, 0), Qt::AlignLeft | Qt::AlignTop, title);
    }
}

QPointF direction(double heading_degrees) {
    const double r = heading_degrees * std::numbers::pi / 180.0;
    return {std::cos(r), -std::sin(r)};  // screen y grows downward
}

struct LegendEntry {
    sim::ServoPower power;
    QPointF at;  // the top left of its row
};

// The legend of the module colours along the top view's foot, in as many
// rows as a narrow panel needs, the last row lowest.
std::vector<LegendEntry> legend_entries(const QFontMetrics& metrics, const QRectF& area) {
    constexpr double kRowHeight = 18;
    std::vector<std::vector<LegendEntry>> rows(1);
    const double left = area.left() + 10;
    double x = left;
    for (sim::ServoPower power :
         {sim::ServoPower::Enabled, sim::ServoPower::Disabled, sim::ServoPower::Off}) {
        const double width = 28 + metrics.horizontalAdvance(power_text(power));
        if (x > left && x + width > area.right() - 10) {
            rows.emplace_back();
            x = left;
        }
        rows.back().push_back({power, QPointF(x, 0)});
        x += width + 12;
    }
    std::vector<LegendEntry> entries;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (LegendEntry e : rows[r]) {
            e.at.setY(area.bottom() - 22 - kRowHeight * double(rows.size() - 1 - r));
            entries.push_back(e);
        }
    return entries;
}

// Where the legend's first row begins.
double legend_top(const QFontMetrics& metrics, const QRectF& area) {
    return legend_entries(metrics, area).front().at.y();
}

// The panel, its title and the legend of the module colours: they change
// only with the window's size.
void draw_snake_frame(QPainter& p, const QRectF& area) {
    draw_panel(p, area, QStringLiteral("Seen from above"));
    for (const LegendEntry& e : legend_entries(p.fontMetrics(), area)) {
        p.setPen(QColor(0x30, 0x30, 0x30));
        p.setBrush(module_colour(e.power));
        p.drawRoundedRect(QRectF(e.at.x(), e.at.y() + 3, 22, 11), 4, 4);
        p.setPen(Qt::darkGray);
        p.drawText(e.at + QPointF(28, 13), power_text(e.power));
    }
}

// The module length fits an unbent body across the panel and the usual
// bends (a few tens of degrees) within its height, so that the drawing keeps
// its size while the body swings; only a shape that would not fit makes it
// smaller. The body (with its head on the right) is centred.
void draw_snake(QPainter& p, TextStamps& stamps, const QRectF& area,
                const std::vector<sim::ChannelView>& channels, const LiftingChannels& lifting) {
    const auto driven =
        std::count_if(channels.begin(), channels.end(), [](const auto& c) { return c.driven; });
    if (driven == 0) {
        p.setPen(kIdleText);
        p.drawText(area, Qt::AlignCenter, QStringLiteral("No channel driven yet"));
        return;
    }
    // Clear of the title, the legend and the labels.
    QRectF room = area.adjusted(30, 30, -30, 0);
    room.setBottom(legend_top(p.fontMetrics(), area) - 18);
    const double across = room.width() / (static_cast<double>(driven) + 2);
    const double down = room.height() / (0.6 * static_cast<double>(driven));
    double length = std::clamp(std::min(across, down), 8.0, kMaxModuleLength);
    const auto outline = [&](const ChainShape& s, double thick) {
        QRectF box(s.joints.front() + QPointF(0, -thick), QSizeF(2 * thick, 2 * thick));  // the head
        for (const QPointF& j : s.joints) box = box.united(QRectF(j, QSizeF(1, 1)));
        return box;
    };
    ChainShape shape = chain_shape(channels, QPointF(), length, lifting);
    QRectF box = outline(shape, std::clamp(length * 0.45, 7.0, 28.0));
    if (box.width() > room.width() || box.height() > room.height()) {
        length = std::max(4.0, length * std::min(room.width() / box.width(), room.height() / box.height()));
        shape = chain_shape(channels, QPointF(), length, lifting);
        box = outline(shape, std::clamp(length * 0.45, 7.0, 28.0));
    }
    const double thick = std::clamp(length * 0.45, 7.0, 28.0);
    const QPointF head = room.center() - box.center();
    shape = chain_shape(channels, head, length, lifting);
    const std::vector<sim::ChannelView>& chain = shape.modules;
    const std::vector<QPointF>& joints = shape.joints;
    const std::vector<double>& headings = shape.headings;

    p.save();
    p.setClipRect(area.adjusted(1, 1, -1, -1));

    // Head: looks away from the body, the way the snake crawls.
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.5));
    p.setBrush(QColor(0x55, 0x6b, 0x2f));
    const QPointF head_centre = head + QPointF(thick * 0.95, 0);
    p.drawEllipse(head_centre, thick * 1.0, thick * 0.75);
    p.setBrush(Qt::white);
    p.drawEllipse(head_centre + QPointF(thick * 0.35, -thick * 0.3), thick * 0.14, thick * 0.14);
    p.drawEllipse(head_centre + QPointF(thick * 0.35, thick * 0.3), thick * 0.14, thick * 0.14);

    for (std::size_t i = 0; i < chain.size(); ++i) {
        p.save();
        p.translate(joints[i]);
        p.rotate(-headings[i]);
        p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.2));
        p.setBrush(module_colour(chain[i].power));
        p.drawRoundedRect(QRectF(0, -thick / 2, length, thick), thick / 2.5, thick / 2.5);
        p.restore();
    }
    p.setBrush(QColor(0x30, 0x30, 0x30));
    p.drawEllipse(joints.back(), thick * 0.18, thick * 0.18);  // tail end

    QFont label_font = p.font();
    label_font.setBold(true);
    p.setFont(label_font);
    const QFontMetricsF metrics(label_font);
    const std::vector<QRectF> labels = channel_label_rects(
        shape, thick, QSizeF(metrics.horizontalAdvance(QStringLiteral("00")) + 6, metrics.height() + 2));
    for (std::size_t k = 0; k < chain.size(); ++k) {
        const QColor colour = kChannelColours[static_cast<std::size_t>(chain[k].channel)];
        p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1.2));
        p.setBrush(colour);
        p.drawEllipse(joints[k], thick * 0.42, thick * 0.42);
        p.setPen(colour.darker(140));
        stamps.draw_in(p, labels[k], Qt::AlignCenter, QString::number(chain[k].channel));
    }
    p.restore();
}

QString angle_text(double degrees) {
    return QStringLiteral("%1%2°").arg(degrees > 0 ? QStringLiteral("+") : QString()).arg(degrees, 0, 'f', 1);
}

// The panel and its header row without channels; the rows without the panel.
void draw_table(QPainter& p, TextStamps& stamps, const QRectF& area, double row_height,
                const std::vector<sim::ChannelView>* channels) {
    if (!channels) draw_panel(p, area, {});
    // Columns as at the widest panel (460 pixels), narrowed with it.
    const double stretch = area.width() / kSideWidth;
    const double swatch = 0, number = 26, state = 70, width_right = 280 * stretch,
                 angle_right = 390 * stretch;
    const QFontMetricsF metrics(p.font());
    const double baseline = (row_height + metrics.ascent() - metrics.descent()) / 2;
    auto cell = [&](double y, double left, double right, Qt::Alignment align, const QString& text) {
        const double x = align & Qt::AlignRight ? right - stamps.size(p.font(), text).width() : left;
        stamps.draw_on_baseline(p, QPointF(area.left() + 8 + x, y + baseline), text);
    };
    double y = area.top() + 4;
    if (!channels) {
        p.setPen(Qt::darkGray);
        cell(y, number, state, Qt::AlignLeft, QStringLiteral("Ch"));
        cell(y, state, width_right - 60, Qt::AlignLeft, QStringLiteral("State"));
        cell(y, width_right - 70, width_right, Qt::AlignRight, QStringLiteral("Width"));
        cell(y, width_right, angle_right - 8, Qt::AlignRight, QStringLiteral("Angle"));
        return;
    }
    for (const sim::ChannelView& c : *channels) {
        y += row_height;
        const QColor colour = kChannelColours[static_cast<std::size_t>(c.channel)];
        p.setPen(Qt::NoPen);
        p.setBrush(c.driven ? colour : kIdleText.lighter(130));
        p.drawRect(QRectF(area.left() + 8 + swatch, y + row_height / 2 - 5, 14, 10));
        p.setPen(c.driven ? QColor(Qt::black) : kIdleText);
        cell(y, number, state, Qt::AlignLeft, QString::number(c.channel));
        cell(y, state, width_right - 60, Qt::AlignLeft, power_text(c.power));
        cell(y, width_right - 70, width_right, Qt::AlignRight,
             c.driven ? QString::number(c.width) : QStringLiteral("–"));
        cell(y, width_right, angle_right - 8, Qt::AlignRight,
             c.driven ? angle_text(c.angle) : QStringLiteral("–"));
    }
}

// The status panel's lines, as painted and as read out.
struct StatusLine {
    QString text;
    bool alarm = false;
};
std::vector<StatusLine> status_lines(const sim::BoardState& board, double load, bool over,
                                     std::optional<std::uint64_t> skipped_ticks,
                                     std::optional<std::uint64_t> held_widths, const QString& line_wait) {
    const auto on_off = [](bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); };
    std::vector<StatusLine> lines = {
        {QStringLiteral("Servos: %1").arg(on_off(board.servos_on))},
        {QStringLiteral("Feedback: %1").arg(on_off(board.feedback))},
        {QStringLiteral("Cycle test: %1 (YT %2, %3)")
             .arg(board.cycle_test ? QStringLiteral("running") : QStringLiteral("stopped"))
             .arg(board.cycle_values[0])
             .arg(board.cycle_values[1])},
        {QStringLiteral("Frames: %1 (%2 malformed)").arg(board.frames_received).arg(board.frames_malformed)},
        {QStringLiteral("Line load: %1 of %2 B/s")
             .arg(load, 0, 'f', 0)
             .arg(sim::kLineCapacityBytesPerSecond, 0, 'f', 0),
         over},
    };
    if (skipped_ticks) {
        lines.push_back({QStringLiteral("Skipped ticks: %1").arg(*skipped_ticks), *skipped_ticks > 0});
        // Why they are skipped, on a line of its own, when it is the
        // controller's replies (the status area has room for it).
        if (*skipped_ticks > 0 && !line_wait.isEmpty()) lines.push_back({line_wait, true});
    }
    if (held_widths) lines.push_back({QStringLiteral("Widths held at limits: %1").arg(*held_widths)});
    return lines;
}

QString channel_line(const sim::ChannelView& c) {
    if (!c.driven)
        return QStringLiteral("Channel %1: %2, not driven").arg(c.channel).arg(power_text(c.power));
    return QStringLiteral("Channel %1: %2, width %3, angle %4")
        .arg(c.channel)
        .arg(power_text(c.power))
        .arg(c.width)
        .arg(angle_text(c.angle));
}

void draw_status(QPainter& p, TextStamps& stamps, const QRectF& area, double row_height,
                 const sim::BoardState& board, double load, bool over,
                 std::optional<std::uint64_t> skipped_ticks, std::optional<std::uint64_t> held_widths,
                 const QString& line_wait) {
    double y = area.top() + 6;
    auto line = [&](const QString& text, const QColor& colour) {
        p.setPen(colour);
        stamps.draw_in(p, QRectF(area.left() + 10, y, area.width() - 20, row_height),
                       Qt::AlignLeft | Qt::AlignVCenter, text);
        y += row_height;
    };
    for (const StatusLine& l : status_lines(board, load, over, skipped_ticks, held_widths, line_wait))
        line(l.text, l.alarm ? kOverCapacity : QColor(Qt::black));

    // Gauge up to twice the line's capacity; the mark in the middle is 9600 baud.
    const QRectF gauge(area.left() + 10, y + 2, area.width() - 20, 12);
    p.setPen(kPanelBorder);
    p.setBrush(Qt::white);
    p.drawRect(gauge);
    const double full = 2 * sim::kLineCapacityBytesPerSecond;
    p.setPen(Qt::NoPen);
    p.setBrush(over ? kOverCapacity : kWithinCapacity);
    p.drawRect(QRectF(gauge.topLeft(), QSizeF(gauge.width() * std::min(load / full, 1.0), gauge.height())));
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(QPointF(gauge.center().x(), gauge.top() - 3), QPointF(gauge.center().x(), gauge.bottom() + 3));
    y += 18;
    if (over) {
        QFont bold = p.font();
        bold.setBold(true);
        p.setFont(bold);
        line(QStringLiteral("over line capacity"), kOverCapacity);
        bold.setBold(false);
        p.setFont(bold);
    }
}

QRectF chart_plot(const QRectF& area) { return area.adjusted(52, 26, -14, -24); }

double chart_y(const QRectF& plot, int width) {
    return plot.bottom() -
           double(width - servo::kMinWidth) / (servo::kMaxWidth - servo::kMinWidth) * plot.height();
}

// The panel, its grid and scales: they change only with the window's size.
void draw_chart_frame(QPainter& p, const QRectF& area) {
    draw_panel(p, area, QStringLiteral("Pulse width, last 10 s"));
    const QRectF plot = chart_plot(area);
    const double span = std::chrono::duration<double>(sim::RobotModel::kChartSpan).count();
    const auto y_of = [&](int width) { return chart_y(plot, width); };
    p.setBrush(Qt::NoBrush);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);  // level and upright lines only
    for (int w = servo::kMinWidth; w <= servo::kMaxWidth; w += 500) {
        p.setPen(QPen(QColor(0xdd, 0xdd, 0xdd), 1));
        p.drawLine(QPointF(plot.left(), y_of(w)), QPointF(plot.right(), y_of(w)));
        p.setPen(Qt::darkGray);
        p.drawText(QRectF(area.left(), y_of(w) - 9, 46, 18), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(w));
    }
    for (int s = 0; s <= 10; ++s) {
        const double x = plot.right() - s / span * plot.width();
        p.setPen(QPen(QColor(0xe6, 0xe6, 0xe6), 1));
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        if (s % 2 == 0) {
            p.setPen(Qt::darkGray);
            p.drawText(QRectF(x - 30, plot.bottom() + 2, 60, 18), Qt::AlignCenter,
                       s == 0 ? QStringLiteral("now") : QStringLiteral("-%1 s").arg(s));
        }
    }
    p.setPen(kPanelBorder);
    p.drawRect(plot);
    p.restore();
}

// Steps: a width holds until the next one was commanded. They are level and
// upright lines two pixels wide, so they are filled as rectangles, the
// cheapest thing to paint (a stroked path cost most of a repaint).
void draw_chart(QPainter& p, const QRectF& area, const sim::RobotModel& model,
                const std::vector<sim::ChannelView>& channels, Clock::time_point now) {
    const QRectF plot = chart_plot(area);
    const double span = std::chrono::duration<double>(sim::RobotModel::kChartSpan).count();
    const auto x_of = [&](Clock::time_point t) {
        return std::round(plot.right() -
                          std::chrono::duration<double>(now - t).count() / span * plot.width());
    };
    const auto y_of = [&](int width) { return std::round(chart_y(plot, width)); };
    p.save();
    p.setClipRect(plot.adjusted(-2, -2, 2, 2));
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const sim::ChannelView& c : channels) {
        if (!c.driven) continue;
        const std::vector<sim::ChartSample> samples = model.chart(c.channel, now);
        if (samples.empty()) continue;
        const QColor colour = kChannelColours[static_cast<std::size_t>(c.channel)];
        double x = std::max(plot.left(), x_of(samples.front().when));
        double y = y_of(samples.front().width);
        for (std::size_t i = 1; i <= samples.size(); ++i) {
            const double next_x = i < samples.size() ? x_of(samples[i].when) : plot.right();
            if (next_x > x) p.fillRect(QRectF(x - 1, y - 1, next_x - x + 2, 2), colour);
            if (i == samples.size()) break;
            const double next_y = y_of(samples[i].width);
            if (next_y != y && next_x >= plot.left())
                p.fillRect(QRectF(next_x - 1, std::min(y, next_y) - 1, 2, std::abs(next_y - y) + 2), colour);
            x = std::max(x, next_x);
            y = next_y;
        }
    }
    p.restore();
}

// For screen readers: the window as a pane whose children are the lines it
// shows (RobotView::text_lines), each a read-only text.
class RobotViewLine final : public QAccessibleInterface {
public:
    RobotViewLine(RobotView* view, int index) : view_(view), index_(index) {}
    bool isValid() const override { return !view_.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (!view_ || t != QAccessible::Name) return {};
        const QStringList lines = view_->text_lines();
        return index_ < lines.size() ? lines[index_] : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        return view_ ? QRect(view_->mapToGlobal(QPoint(0, 0)), view_->size()) : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.readOnly = true;
        state.invisible = !view_ || !view_->isVisible();
        return state;
    }

private:
    QPointer<RobotView> view_;
    int index_;
};

class RobotViewAccessible final : public QAccessibleWidget {
public:
    explicit RobotViewAccessible(RobotView* view) : QAccessibleWidget(view, QAccessible::Pane) {}
    ~RobotViewAccessible() override {
        for (QAccessible::Id id : lines_) QAccessible::deleteAccessibleInterface(id);
    }
    // The window's controls (the replay row, the floor) first, then the lines.
    int childCount() const override {
        return QAccessibleWidget::childCount() + int(view()->text_lines().size());
    }
    QAccessibleInterface* child(int index) const override {
        const int controls = QAccessibleWidget::childCount();
        if (index < controls) return QAccessibleWidget::child(index);
        index -= controls;
        if (index < 0 || index >= int(view()->text_lines().size())) return nullptr;
        while (int(lines_.size()) <= index)
            lines_.push_back(
                QAccessible::registerAccessibleInterface(new RobotViewLine(view(), int(lines_.size()))));
        return QAccessible::accessibleInterface(lines_[size_t(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (size_t i = 0; i < lines_.size(); ++i)
            if (QAccessible::accessibleInterface(lines_[i]) == child)
                return QAccessibleWidget::childCount() + int(i);
        return QAccessibleWidget::indexOfChild(child);
    }

private:
    RobotView* view() const { return static_cast<RobotView*>(widget()); }
    mutable std::vector<QAccessible::Id> lines_;
};

std::optional<std::uint64_t> read(const std::function<std::uint64_t()>& source) {
    if (!source) return std::nullopt;
    return source();
}

QAccessibleInterface* robot_view_accessible(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String(RobotView::staticMetaObject.className()) && object->isWidgetType())
        return new RobotViewAccessible(static_cast<RobotView*>(object));
    return nullptr;
}

}  // namespace

QStringList RobotView::text_lines() const {
    const double load = model_->line_load_bytes_per_second(now());
    QStringList lines;
    // The console's counts belong to the live line, not to a recording.
    for (const StatusLine& l :
         status_lines(model_->board(), load, load > sim::kLineCapacityBytesPerSecond,
                      live_count(skipped_ticks_), live_count(held_widths_), live_line_wait()))
        lines << l.text;
    for (const sim::ChannelView& c : model_->channels()) lines << channel_line(c);
    return lines;
}

ChainShape chain_shape(const std::vector<sim::ChannelView>& channels, QPointF head, double module_length,
                       const LiftingChannels& lifting) {
    ChainShape shape;
    shape.joints.push_back(head);
    double heading = 180;  // the body runs back from the head
    for (const sim::ChannelView& c : channels) {
        if (!c.driven) continue;
        const bool lifts =
            c.channel >= 0 && c.channel < sim::kChannelCount && lifting[static_cast<std::size_t>(c.channel)];
        if (!lifts) heading += c.angle;
        shape.modules.push_back(c);
        shape.headings.push_back(heading);
        shape.joints.push_back(shape.joints.back() + direction(heading) * module_length);
    }
    return shape;
}

LiftingChannels lifting_channels(const sim::TwinParameters& robot) {
    LiftingChannels lifting{};
    for (std::size_t c = 0; c < lifting.size(); ++c) {
        const int joint = robot.wiring[c].joint;
        lifting[c] = joint >= 0 && robot.axis(joint) == JointAxis::Pitch;
    }
    return lifting;
}

namespace {

// The rectangle comes closer than `clearance` to the segment a-b.
bool near_segment(const QRectF& r, QPointF a, QPointF b, double clearance) {
    const QRectF grown = r.adjusted(-clearance, -clearance, clearance, clearance);
    constexpr int kSamples = 12;
    for (int i = 0; i <= kSamples; ++i)
        if (grown.contains(a + (b - a) * (double(i) / kSamples))) return true;
    return false;
}

}  // namespace

std::vector<QRectF> channel_label_rects(const ChainShape& shape, double thickness, QSizeF label) {
    std::vector<QRectF> placed;
    const std::size_t count = shape.modules.size();
    const auto free_of_labels = [&](const QRectF& r) {
        return std::none_of(placed.begin(), placed.end(), [&](const QRectF& q) { return q.intersects(r); });
    };
    const auto free_of_body = [&](const QRectF& r) {
        for (std::size_t i = 0; i + 1 < shape.joints.size(); ++i)
            if (near_segment(r, shape.joints[i], shape.joints[i + 1], thickness / 2)) return false;
        return true;
    };
    const double first_distance = thickness * 0.55 + std::hypot(label.width(), label.height()) / 2;
    for (std::size_t k = 0; k < count; ++k) {
        const double before = k == 0 ? 180.0 : shape.headings[k - 1];
        const double bisector = (before + shape.headings[k]) / 2 + 90;
        // Round the joint from the bisector's side outward, then further out;
        // clear of the body if that can be had, else clear of the labels.
        std::optional<QRectF> chosen;
        for (const bool avoid_body : {true, false}) {
            for (int ring = 0; ring < 12 && !chosen; ++ring) {
                const double distance = first_distance + ring * label.height() * 0.6;
                for (int turn = 0; turn < 12 && !chosen; ++turn) {
                    // 0, 180, 30, 210, -30, 150, 60, ...
                    const double off =
                        (turn % 2 ? 180.0 : 0.0) + 30.0 * ((turn / 2 + 1) / 2) * ((turn / 2) % 2 ? 1 : -1);
                    QRectF r(QPointF(), label);
                    r.moveCenter(shape.joints[k] + direction(bisector + off) * distance);
                    if (free_of_labels(r) && (!avoid_body || free_of_body(r))) chosen = r;
                }
            }
            if (chosen) break;
        }
        if (!chosen) {
            // Beyond every label so far: always free.
            QRectF bound = placed.front();
            for (const QRectF& q : placed) bound = bound.united(q);
            chosen = QRectF(QPointF(bound.right() + 1, bound.top()), label);
        }
        placed.push_back(*chosen);
    }
    return placed;
}

// Without a model there is nothing to watch: an empty one draws the idle robot.
RobotView::RobotView(std::shared_ptr<const sim::RobotModel> model, QWidget* parent)
    : QWidget(parent), live_model_(model ? std::move(model) : std::make_shared<const sim::RobotModel>()) {
    setWindowTitle(QStringLiteral("Robot"));
    setMinimumSize(kSmallestSize);
    // What is drawn is read out as lines of text (text_lines).
    static std::once_flag accessible;
    std::call_once(accessible, [] { QAccessible::installFactory(robot_view_accessible); });
    setAccessibleDescription(
        QStringLiteral("The simulated robot: the board's state, the line load, and each channel's state, "
                       "width and angle"));
    refresh_timer_.setInterval(kRefreshIntervalMs);
    connect(&refresh_timer_, &QTimer::timeout, this, &RobotView::refresh);
    refresh_timer_.start();
    bar_ = new ReplayBar(this);
    connect(&bar_->open_button(), &QPushButton::clicked, this, [this] {
        const QString path =
            ui::ask_open_path(this, ui::file_kind::kRecordings, QStringLiteral("Replay a recording"),
                              QString::fromLatin1(ui::kRecordingFilter));
        if (!path.isEmpty()) open_recording(path);
    });
    connect(&bar_->play_button(), &QPushButton::clicked, this, &RobotView::play_or_pause);
    connect(&bar_->live_button(), &QPushButton::clicked, this, &RobotView::show_live);
    connect(&bar_->speed_box(), &QComboBox::currentIndexChanged, this, [this] {
        if (!replaying_) return;
        replaying_->clock.set_speed(bar_->speed(), PlaybackClock::Wall::now());
        show_replay_state();
    });
    watch(live_model_);
}

void RobotView::watch(std::shared_ptr<const sim::RobotModel> model) {
    model_ = std::move(model);
    // The physics twin, when the model has one, crawls on a floor of its
    // own, refreshed on this window's tick so that both repaint together.
    delete floor_;
    floor_ = nullptr;
    if (const auto twin = model_->twin()) {
        floor_ = new FloorView(twin, this, [this] { return now(); });
        floor_->stop_own_timer();
        floor_->show();
    }
    // Drawn whole once; from then on its changes move the readouts. The
    // panels move when the floor comes or goes: their frames are drawn anew.
    frame_ = QPixmap();
    // Each model is read on a clock of its own (a replay's starts an hour
    // in, and starts again with every play from the start): a time kept
    // from the model before would hold the readouts back until this one's
    // clock passed it.
    last_change_ = {};
    readouts_painted_ = {};
    seen_changes_ = model_->change_count();
    update();
}

Clock::time_point RobotView::now() const { return replaying_ ? replaying_->player.now() : Clock::now(); }

QString RobotView::live_line_wait() const {
    if (replaying_ || !line_wait_) return {};
    return line_wait_();
}

std::optional<std::uint64_t> RobotView::live_count(const std::function<std::uint64_t()>& source) const {
    if (replaying_) return std::nullopt;
    return read(source);
}

RobotView::Replaying::Replaying(const Replay& replay, const sim::TwinParameters& robot, double speed)
    : player(replay, robot), clock(player.duration_s()) {
    clock.set_speed(speed, PlaybackClock::Wall::now());
}

QRectF RobotView::drawing_area() const {
    return QRectF(0, 0, width(), std::max(0, height() - bar_->height()));
}

void RobotView::resizeEvent(QResizeEvent* event) {
    const int bar = bar_->fit_to(width());
    bar_->setGeometry(0, std::max(0, height() - bar), width(), bar);
    QWidget::resizeEvent(event);
}

bool RobotView::open_recording(const QString& path) {
    Replay replay;
    std::string error;
    if (!read_recording(path.toStdString(), &replay, &error)) {
        show_message(
            QStringLiteral("The recording cannot be replayed: %1").arg(QString::fromStdString(error)));
        return false;
    }
    replay_ = std::move(replay);
    replay_name_ = QFileInfo(path).fileName();
    if (replay_.recordings > 1)
        replay_name_ += QStringLiteral(" (the last of its %1 recordings)").arg(replay_.recordings);
    start_replay();
    replaying_->clock.play(PlaybackClock::Wall::now());
    show_replay_state();
    return true;
}

void RobotView::start_replay() {
    const std::shared_ptr<sim::LiveTwin> live_twin = live_model_->twin();
    const sim::TwinParameters robot = replay_robot_ ? replay_robot_()
                                      : live_twin   ? live_twin->parameters()
                                                    : sim::TwinParameters{};
    replaying_ = std::make_unique<Replaying>(replay_, robot, bar_->speed());
    watch(replaying_->player.model());
}

void RobotView::play_or_pause() {
    if (!replaying_) return;
    const auto wall = PlaybackClock::Wall::now();
    if (replaying_->clock.playing()) {
        replaying_->clock.pause(wall);
    } else {
        if (replaying_->clock.at_end(wall)) start_replay();
        replaying_->clock.play(wall);
    }
    show_replay_state();
    // Paused, the replay's clock stands still: the readouts show where it
    // stopped now, not at the next change.
    if (!readout_area_.isEmpty()) update(readout_area_.toAlignedRect());
}

void RobotView::show_live() {
    if (!replaying_) return;
    // The player goes first: the floor made for the live twin must read the wall clock.
    replaying_.reset();
    watch(live_model_);
    bar_->show_live();
}

void RobotView::show_replay_state() {
    if (!replaying_) return;
    const RecordingPlayer& player = replaying_->player;
    bar_->show_replay(replay_name_, player.position_s(), player.duration_s(), replaying_->clock.playing());
}

RobotView::~RobotView() { remember_place(); }

QSize RobotView::sizeHint() const { return {1120, 740}; }

void RobotView::place(const QWidget* beside) {
    constexpr int kGap = 12;
    const QMargins frame = ui::frame_margins(this);
    const QSize smallest = minimumSize().grownBy(frame);
    const QSettings settings;
    const QSize saved_size = settings.value(QLatin1String(kSizeKey)).toSize();
    const bool remembered = settings.contains(QLatin1String(kPositionKey)) && saved_size.isValid();
    const QSize client = remembered ? saved_size.expandedTo(minimumSize()) : sizeHint();
    QRect outer(settings.value(QLatin1String(kPositionKey)).toPoint(), client.grownBy(frame));

    // A remembered place on a screen that is gone is put on the console's.
    QScreen* screen = remembered ? QGuiApplication::screenAt(outer.center()) : nullptr;
    if (screen == nullptr) screen = beside != nullptr ? beside->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    if (remembered) {
        outer = ui::fit_into(outer, available, smallest);
    } else if (beside != nullptr) {
        outer = ui::place_beside(ui::outer_geometry(beside), outer.size(), smallest, available, kGap);
    } else {
        outer.moveCenter(available.center());
        outer = ui::fit_into(outer, available, smallest);
    }
    resize(outer.size().shrunkBy(frame));
    move(outer.topLeft());
    placed_ = QRect(pos(), size());
}

void RobotView::hideEvent(QHideEvent* event) {
    remember_place();
    QWidget::hideEvent(event);
}

// Stored only when it differs from where the window was put, so that a
// window nobody moved leaves the settings alone.
void RobotView::remember_place() {
    if (!placed_ || windowState() != Qt::WindowNoState) return;
    const QRect now(pos(), size());
    if (now == *placed_) return;
    QSettings settings;
    settings.setValue(QLatin1String(kPositionKey), now.topLeft());
    settings.setValue(QLatin1String(kSizeKey), now.size());
    placed_ = now;
}

// Only the panels repaint: the floor is a widget of its own with its own
// test for change, and the rest of the window does not change. The body
// seen from above moves on every tick; the table, the status and the chart
// are read, not watched, and repaint at most kReadoutIntervalMs apart.
void RobotView::refresh() {
    if (replaying_) {
        // The recording plays on to where its clock stands; at its end it stops.
        const auto wall = PlaybackClock::Wall::now();
        PlaybackClock& clock = replaying_->clock;
        replaying_->player.play_to(clock.position_s(wall));
        if (clock.playing() && clock.at_end(wall)) clock.pause(wall);
        show_replay_state();
    }
    if (floor_) floor_->refresh();
    const auto now = this->now();
    const std::uint64_t changes = model_->change_count();
    const bool changed = changes != seen_changes_;
    if (changed) {
        seen_changes_ = changes;
        last_change_ = now;
    }
    if (snake_area_.isEmpty()) {
        if (changed) update();
        return;
    }
    if (changed) update(snake_area_.toAlignedRect());
    // Time alone still scrolls the chart and empties the load window (in the
    // status panel) until the last change has left the chart.
    const bool readouts_move =
        now - last_change_ <= sim::RobotModel::kChartSpan + std::chrono::milliseconds(2 * kRefreshIntervalMs);
    if ((changed || readouts_move) &&
        now - readouts_painted_ >= std::chrono::milliseconds(kReadoutIntervalMs)) {
        readouts_painted_ = now;
        update(readout_area_.toAlignedRect());
    }
}

void RobotView::paintEvent(QPaintEvent* event) {
    const auto now = this->now();
    // Read before the data, so anything newer gets a paint of its own.
    drawn_changes_ = model_->change_count();
    ++frames_drawn_;
    const std::vector<sim::ChannelView> channels = model_->channels();
    const sim::BoardState board = model_->board();
    const double load = model_->line_load_bytes_per_second(now);
    const bool over = load > sim::kLineCapacityBytesPerSecond;  // the same reading as the figure shown

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double row_height = p.fontMetrics().height() + 5;
    Layout l = layout_for(drawing_area(), row_height);
    if (floor_) l.snake = floor_->share(l.snake, kMargin);
    // What a change of the model touches, and what time alone moves.
    snake_area_ = l.snake.adjusted(-1, -1, 1, 1);
    readout_area_ = l.table.united(l.status).united(l.chart).adjusted(-1, -1, 1, 1);
    // The status lines (line load, skipped ticks) are what a window opened
    // over this one should leave in view.
    if (const QRect status = l.status.toAlignedRect(); property(kReadoutRectProperty).toRect() != status)
        setProperty(kReadoutRectProperty, status);
    // What changes only with the size is painted once into a picture of its
    // own; a repaint copies it and draws what moves on top.
    const qreal ratio = devicePixelRatioF();
    if (frame_.size() != size() * ratio || frame_.devicePixelRatio() != ratio) {
        frame_ = QPixmap(size() * ratio);
        frame_.setDevicePixelRatio(ratio);
        QPainter f(&frame_);
        f.setRenderHint(QPainter::Antialiasing);
        f.setFont(font());
        f.fillRect(rect(), kWindowBackground);
        draw_snake_frame(f, l.snake);
        draw_table(f, stamps_, l.table, row_height, nullptr);
        draw_panel(f, l.status, {});
        draw_chart_frame(f, l.chart);
    }
    // Inside the top view's panel, between its title and its legend, the
    // picture is one colour: filled, not copied (a copy that tall is split
    // over threads, which costs more than it saves).
    QRectF inside = l.snake.adjusted(3, 24, -3, 0);
    inside.setBottom(legend_top(fontMetrics(), l.snake) - 2);
    const QRect plain = inside.toAlignedRect().intersected(event->rect());
    p.fillRect(plain, kPanelBackground);
    for (const QRect& dirty : event->region().subtracted(plain))
        p.drawPixmap(dirty, frame_, QRectF(QPointF(dirty.topLeft()) * ratio, QSizeF(dirty.size()) * ratio));
    const QRect dirty = event->rect();
    if (dirty.intersects(l.snake.toAlignedRect())) {
        const auto twin = model_->twin();
        draw_snake(p, stamps_, l.snake, channels,
                   twin ? lifting_channels(twin->parameters()) : LiftingChannels{});
    }
    if (dirty.intersects(l.table.toAlignedRect())) draw_table(p, stamps_, l.table, row_height, &channels);
    if (dirty.intersects(l.status.toAlignedRect()))
        draw_status(p, stamps_, l.status, row_height, board, load, over, live_count(skipped_ticks_),
                    live_count(held_widths_), live_line_wait());
    if (dirty.intersects(l.chart.toAlignedRect())) draw_chart(p, l.chart, *model_, channels, now);
}

std::unique_ptr<RobotView> make_robot_view(std::shared_ptr<const sim::RobotModel> model,
                                           const QWidget* beside) {
    auto view = std::make_unique<RobotView>(std::move(model));
    // A companion window: closing the console ends the program as before.
    view->setAttribute(Qt::WA_QuitOnClose, false);
    view->place(beside);
    view->show();
    return view;
}

}  // namespace snake
