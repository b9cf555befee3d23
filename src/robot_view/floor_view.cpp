#include "robot_view/floor_view.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace snake {

namespace {

const QColor kFloor(0xf4, 0xf1, 0xe8);
const QColor kGrid(0xdc, 0xd6, 0xc8);
const QColor kAxis(0xb8, 0xae, 0x98);
const QColor kTrail(0x5a, 0x8c, 0xc8);
const QColor kBody(0x3c, 0x8c, 0x50);
const QColor kHead(0x28, 0x5a, 0x32);
const QColor kBorder(0xb0, 0xb0, 0xb0);
constexpr int kButtonMargin = 8;

// Two pictures that would be drawn alike: nothing moved by a hundredth of
// a millimetre and no figure changed.
bool same_picture(const sim::TwinPicture& a, const sim::TwinPicture& b) {
    if (a.modules != b.modules || a.body.size() != b.body.size() || a.trail.size() != b.trail.size())
        return false;
    for (std::size_t i = 0; i < a.body.size(); ++i)
        if (std::abs(a.body[i].x - b.body[i].x) > 0.01 || std::abs(a.body[i].y - b.body[i].y) > 0.01)
            return false;
    return floor_figures(a) == floor_figures(b);
}

}  // namespace

QStringList floor_figures(const sim::TwinPicture& p) {
    if (!p.problem.empty()) return {QStringLiteral("No physics: %1").arg(QString::fromStdString(p.problem))};
    if (p.modules == 0) return {QStringLiteral("No servo driven yet")};
    // Compass heading, shown within 0..360.
    const double heading = std::fmod(std::fmod(p.heading_deg, 360.0) + 360.0, 360.0);
    QStringList lines{
        QStringLiteral("Distance %1 mm").arg(p.distance_mm, 0, 'f', 0),
        QStringLiteral("Heading %1°").arg(heading, 0, 'f', 0),
        QStringLiteral("Speed %1 mm/s, %2 body lengths/s")
            .arg(p.speed_mm_s, 0, 'f', 1)
            .arg(p.speed_body_lengths_s, 0, 'f', 3),
    };
    if (p.cycle_s && p.speed_body_lengths_per_cycle)
        lines << QStringLiteral("%1 body lengths per cycle of %2 s")
                     .arg(*p.speed_body_lengths_per_cycle, 0, 'f', 3)
                     .arg(*p.cycle_s, 0, 'f', 2);
    return lines;
}

FloorView::FloorView(std::shared_ptr<sim::LiveTwin> twin, QWidget* parent)
    : QWidget(parent), twin_(std::move(twin)), reset_(QStringLiteral("Reset position"), this) {
    // Paints every pixel itself: the window beneath never repaints for it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Floor"));
    setAccessibleDescription(
        QStringLiteral("The simulated snake crawling on the floor, with its trail, "
                       "distance, heading and speed"));
    reset_.setAccessibleName(reset_.text());
    const QString reset_help =
        QStringLiteral("Puts the simulated snake back at the origin and clears its trail");
    reset_.setAccessibleDescription(reset_help);
    reset_.setToolTip(reset_help);
    reset_.setFocusPolicy(Qt::TabFocus);
    connect(&reset_, &QPushButton::clicked, this, [this] {
        if (twin_) twin_->reset_position(sim::LiveTwin::Clock::now());
        refresh();
    });
    refresh_timer_.setInterval(kRefreshIntervalMs);
    connect(&refresh_timer_, &QTimer::timeout, this, &FloorView::refresh);
    refresh_timer_.start();
    if (twin_) picture_ = twin_->picture(sim::LiveTwin::Clock::now());
}

QRectF FloorView::share(const QRectF& area, double gap) {
    const double upper = std::floor(area.height() * 0.45);
    const QRect lower =
        QRectF(area.left(), area.top() + upper + gap, area.width(), area.height() - upper - gap)
            .toAlignedRect();
    if (geometry() != lower) setGeometry(lower);
    return QRectF(area.left(), area.top(), area.width(), upper);
}

void FloorView::resizeEvent(QResizeEvent*) {
    const QSize hint = reset_.sizeHint();
    reset_.setGeometry(width() - hint.width() - kButtonMargin, kButtonMargin, hint.width(), hint.height());
}

void FloorView::refresh() {
    if (!twin_ || !isVisible()) return;
    sim::TwinPicture next = twin_->picture(sim::LiveTwin::Clock::now());
    if (same_picture(next, picture_)) return;
    picture_ = std::move(next);
    update();
}

void FloorView::paintEvent(QPaintEvent*) {
    ++frames_drawn_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.fillRect(rect(), palette().window());
    p.setPen(kBorder);
    p.setBrush(kFloor);
    p.drawRoundedRect(all, 6, 6);

    const sim::TwinPicture& pic = picture_;
    // The view follows the body's middle and shows about three body lengths
    // across its shorter side.
    double cx = 0, cy = 0;
    if (!pic.body.empty()) {
        for (const sim::FloorPoint& q : pic.body) cx += q.x, cy += q.y;
        cx /= static_cast<double>(pic.body.size());
        cy /= static_cast<double>(pic.body.size());
    }
    const double span_mm = std::max(3 * pic.body_length_mm, 10 * kGridMm);
    const double scale = std::min(all.width(), all.height()) / span_mm;  // pixels per mm
    const QPointF mid = all.center();
    // Floor x to the right, y up.
    const auto to_screen = [&](double x, double y) {
        return QPointF(mid.x() + (x - cx) * scale, mid.y() - (y - cy) * scale);
    };

    p.save();
    p.setClipRect(all.adjusted(1, 1, -1, -1));
    // Grid lines every 100 mm; the origin's axes darker.
    const double half_w = all.width() / 2 / scale, half_h = all.height() / 2 / scale;
    for (double x = std::floor((cx - half_w) / kGridMm) * kGridMm; x <= cx + half_w; x += kGridMm) {
        p.setPen(QPen(std::abs(x) < 1e-6 ? kAxis : kGrid, 1));
        p.drawLine(to_screen(x, cy - half_h), to_screen(x, cy + half_h));
    }
    for (double y = std::floor((cy - half_h) / kGridMm) * kGridMm; y <= cy + half_h; y += kGridMm) {
        p.setPen(QPen(std::abs(y) < 1e-6 ? kAxis : kGrid, 1));
        p.drawLine(to_screen(cx - half_w, y), to_screen(cx + half_w, y));
    }
    if (pic.trail.size() >= 2) {
        QPainterPath trail(to_screen(pic.trail.front().x, pic.trail.front().y));
        for (const sim::FloorPoint& q : pic.trail) trail.lineTo(to_screen(q.x, q.y));
        p.setPen(QPen(kTrail, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(trail);
    }
    if (pic.body.size() >= 2) {
        const double thick = std::clamp(0.35 * pic.body_length_mm / (pic.modules + 1) * scale, 3.0, 16.0);
        p.setPen(QPen(kBody, thick, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        for (std::size_t i = 1; i < pic.body.size(); ++i)
            p.drawLine(to_screen(pic.body[i - 1].x, pic.body[i - 1].y),
                       to_screen(pic.body[i].x, pic.body[i].y));
        p.setPen(Qt::NoPen);
        p.setBrush(kHead);
        p.drawEllipse(to_screen(pic.body.front().x, pic.body.front().y), thick * 0.8, thick * 0.8);
    }
    p.restore();

    p.setPen(Qt::black);
    const double line = p.fontMetrics().height();
    QPointF at(all.left() + 8, all.top() + 4);
    p.setPen(Qt::darkGray);
    p.drawText(QRectF(at, QSizeF(all.width() - 16, line)), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("On the floor (grid 100 mm)"));
    p.setPen(Qt::black);
    for (const QString& text : floor_figures(pic)) {
        at.ry() += line;
        p.drawText(QRectF(at, QSizeF(all.width() - 16, line)), Qt::AlignLeft | Qt::AlignTop, text);
    }
}

}  // namespace snake
