#include "robot_view/floor_view.h"

#include "ui/vcl_style.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace snake {

namespace {

const QColor kFloor(0xf4, 0xf1, 0xe8);
const QColor kGrid(0xdc, 0xd6, 0xc8);
const QColor kAxis(0xb8, 0xae, 0x98);
const QColor kGridText(0x8a, 0x80, 0x6c);
const QColor kTrail(0x5a, 0x8c, 0xc8);
const QColor kBody(0x3c, 0x8c, 0x50);
const QColor kHead(0x28, 0x5a, 0x32);
const QColor kBorder(0xb0, 0xb0, 0xb0);
const QColor kCaptionBack(0xfa, 0xfa, 0xf7, 235);
constexpr int kButtonMargin = 8;
// Seen at zoom 1: about three body lengths, and never less than a metre.
constexpr double kSpanBodyLengths = 3;
constexpr double kLeastSpanMm = 1000;

// Two pictures that would be drawn alike: nothing moved by a hundredth of
// a millimetre and no figure changed.
bool same_picture(const sim::TwinPicture& a, const sim::TwinPicture& b) {
    if (a.modules != b.modules || a.body.size() != b.body.size() || a.trail.size() != b.trail.size() ||
        a.trail_dropped != b.trail_dropped)
        return false;
    for (std::size_t i = 0; i < a.body.size(); ++i)
        if (std::abs(a.body[i].x - b.body[i].x) > 0.01 || std::abs(a.body[i].y - b.body[i].y) > 0.01)
            return false;
    return floor_figures(a) == floor_figures(b);
}

QString mm_text(double mm) { return QString::number(std::lround(mm)); }

// The body's width on the screen: a third of a module, within what stays visible and sensible.
double body_thickness(const sim::TwinPicture& pic, double pixels_per_mm) {
    return std::clamp(0.35 * pic.body_length_mm / (pic.modules + 1) * pixels_per_mm, 3.0, 40.0);
}

bool same_place(sim::FloorPoint a, sim::FloorPoint b) { return a.x == b.x && a.y == b.y; }

// Lines no wider than room, broken between words: after a comma where
// the part before it fits, else where the two parts come out most even. A
// word wider than room stays whole.
QStringList wrapped(const QStringList& lines, const QFontMetrics& metrics, double room) {
    QStringList out;
    for (QString rest : lines) {
        while (metrics.horizontalAdvance(rest) > room) {
            qsizetype cut = -1;
            bool after_comma = false;
            int longer = 0;
            for (qsizetype at = rest.indexOf(u' '); at > 0; at = rest.indexOf(u' ', at + 1)) {
                const int left = metrics.horizontalAdvance(rest.left(at));
                if (left > room) break;
                const bool comma = rest[at - 1] == u',';
                const int wider = std::max(left, metrics.horizontalAdvance(rest.mid(at + 1)));
                if (cut < 0 || (comma && !after_comma) || (comma == after_comma && wider <= longer))
                    cut = at, after_comma = comma, longer = wider;
            }
            if (cut < 0) break;
            out << rest.left(cut);
            rest = rest.mid(cut + 1);
        }
        out << rest;
    }
    return out;
}

// The box draw_boxed_lines fills.
QRectF boxed_lines_rect(const QFont& font, TextStamps& stamps, QPointF at, const QStringList& lines) {
    double width = 0, height = 0;
    for (const QString& line : lines) {
        const QSizeF size = stamps.size(font, line);
        width = std::max(width, size.width());
        height += size.height();
    }
    return {at, QSizeF(width + 12, height + 6)};
}

// Text on a box of the caption's background, so that nothing drawn on the
// floor runs through it.
void draw_boxed_lines(QPainter& p, TextStamps& stamps, QPointF at, const QStringList& lines,
                      const QColor& first_colour) {
    p.fillRect(boxed_lines_rect(p.font(), stamps, at, lines),
               kCaptionBack);  // square: a rounded box costs a shape's outline on every repaint
    QPointF line_at = at + QPointF(6, 3);
    for (int i = 0; i < lines.size(); ++i) {
        p.setPen(i == 0 ? first_colour : QColor(Qt::black));
        stamps.draw(p, line_at, lines[i]);
        line_at.ry() += stamps.size(p.font(), lines[i]).height();
    }
}

}  // namespace

FloorCamera keep_in_view(FloorCamera camera, sim::FloorPoint point, QSizeF view, double margin) {
    const double half_w = view.width() / 2 * (1 - 2 * margin) / camera.pixels_per_mm;
    const double half_h = view.height() / 2 * (1 - 2 * margin) / camera.pixels_per_mm;
    const auto pull = [](double centre, double at, double half) {
        if (at > centre + half) return at - half;
        if (at < centre - half) return at + half;
        return centre;
    };
    camera.centre.x = pull(camera.centre.x, point.x, std::max(0.0, half_w));
    camera.centre.y = pull(camera.centre.y, point.y, std::max(0.0, half_h));
    return camera;
}

double round_length_mm(double pixels_per_mm, double least_px) {
    double length = std::pow(10.0, std::floor(std::log10(least_px / pixels_per_mm)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (length * factor * pixels_per_mm >= least_px) return length * factor;
    return length * 10;
}

QStringList floor_figures(const sim::TwinPicture& p) {
    if (!p.problem.empty()) return {QStringLiteral("No physics: %1").arg(QString::fromStdString(p.problem))};
    if (p.modules == 0) return {QStringLiteral("No servo driven yet")};
    // The way it travels, against the way its head looked at the start.
    // (+ 0.0 turns a rounded -0 into 0.)
    const QString heading =
        p.travel_deg ? QStringLiteral("Heading %1°").arg(std::round(*p.travel_deg) + 0.0, 0, 'f', 0)
                     : QStringLiteral("Heading – (not moving)");
    QStringList lines{
        QStringLiteral("Net %1 mm, path %2 mm").arg(p.net_mm, 0, 'f', 0).arg(p.path_mm, 0, 'f', 0),
        heading,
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

FloorView::FloorView(std::shared_ptr<sim::LiveTwin> twin, QWidget* parent, TimeSource clock)
    : QWidget(parent),
      twin_(std::move(twin)),
      clock_(clock ? std::move(clock) : TimeSource([] { return sim::LiveTwin::Clock::now(); })),
      reset_(QStringLiteral("Reset position"), this),
      follow_(QStringLiteral("Follow"), this) {
    // Paints every pixel itself: the window beneath never repaints for it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // What a control does goes in its description and tooltip; its name is
    // its caption.
    using ui::explain_field;
    explain_field(
        this, QStringLiteral("On the floor"),
        QStringLiteral("The simulated snake crawling on the floor, with its trail, distance, heading and "
                       "speed; the mouse wheel or + and − zoom, dragging looks elsewhere"));
    explain_field(&reset_, reset_.text(),
                  QStringLiteral("Puts the simulated snake back at the origin and clears its trail"));
    reset_.setFocusPolicy(Qt::TabFocus);
    connect(&reset_, &QPushButton::clicked, this, [this] {
        if (twin_) twin_->reset_position(clock_());
        centred_ = false;
        refresh();
    });
    follow_.setChecked(true);
    explain_field(&follow_, follow_.text(),
                  QStringLiteral("Moves the view with the snake so that its head stays in view"));
    follow_.setFocusPolicy(Qt::TabFocus);
    follow_.setAutoFillBackground(true);
    connect(&follow_, &QCheckBox::toggled, this, [this](bool on) {
        if (on) centre_on_body();
        update();
    });
    refresh_timer_.setInterval(kRefreshIntervalMs);
    connect(&refresh_timer_, &QTimer::timeout, this, &FloorView::refresh);
    refresh_timer_.start();
    if (twin_) picture_ = twin_->picture(clock_());
    centre_on_body();
}

QRectF FloorView::share(const QRectF& area, double gap) {
    // The top view needs less room than the floor, which the snake crawls across.
    const double upper =
        std::floor(std::clamp(area.height() * 0.38, std::min(170.0, area.height() / 2), 320.0));
    const QRect lower =
        QRectF(area.left(), area.top() + upper + gap, area.width(), area.height() - upper - gap)
            .toAlignedRect();
    if (geometry() != lower) setGeometry(lower);
    return QRectF(area.left(), area.top(), area.width(), upper);
}

void FloorView::resizeEvent(QResizeEvent*) {
    const QSize reset = reset_.sizeHint();
    reset_.setGeometry(width() - reset.width() - kButtonMargin, kButtonMargin, reset.width(), reset.height());
    const QSize box = follow_.sizeHint();
    follow_.setGeometry(reset_.x() - box.width() - kButtonMargin,
                        kButtonMargin + (reset.height() - box.height()) / 2, box.width(), box.height());
    follow();
}

double FloorView::pixels_per_mm() const {
    const double span_mm = std::max(kSpanBodyLengths * picture_.body_length_mm, kLeastSpanMm);
    return std::max(1.0, double(std::min(width(), height()))) / span_mm * zoom_;
}

FloorCamera FloorView::camera() const { return {centre_, pixels_per_mm()}; }

double FloorView::grid_mm() const { return round_length_mm(pixels_per_mm(), kLeastGridPx); }

void FloorView::centre_on_body() {
    if (picture_.body.empty()) return;
    sim::FloorPoint sum;
    for (const sim::FloorPoint& q : picture_.body) sum.x += q.x, sum.y += q.y;
    centre_ = {sum.x / double(picture_.body.size()), sum.y / double(picture_.body.size())};
    centred_ = true;
}

void FloorView::follow() {
    // The first body seen (and the first after a reset) is put in the middle.
    if (!centred_) centre_on_body();
    if (!follow_.isChecked() || picture_.body.empty()) return;
    // A head that leaves the inner part of the view is put back in the
    // middle in one step, not pulled along on every frame: the floor then
    // stands still between steps and only the snake is repainted.
    const sim::FloorPoint head = picture_.body.front();
    if (!same_place(keep_in_view(camera(), head, size(), kFollowMargin).centre, centre_)) centre_ = head;
}

// Beside the buttons while the view leaves room there for the widest
// usual line; below them on a narrow view. Decided by the view's width,
// not by the figures, so that the caption does not jump as they change.
QPointF FloorView::caption_at() const {
    const QString widest = QStringLiteral("Speed 000.0 mm/s, 0.000 body lengths/s");
    if (follow_.x() >= 6.5 + 12 + fontMetrics().horizontalAdvance(widest) + kButtonMargin) return {6.5, 6.5};
    return {6.5, reset_.geometry().bottom() + kButtonMargin + 0.5};
}

QStringList FloorView::caption_lines(const sim::TwinPicture& pic) const {
    QStringList lines{QStringLiteral("On the floor (grid %1 mm)").arg(mm_text(grid_mm()))};
    return wrapped(lines << floor_figures(pic), fontMetrics(), width() - 2 * caption_at().x() - 12);
}

QRect FloorView::caption_rect(const sim::TwinPicture& pic) const {
    return boxed_lines_rect(font(), stamps_, caption_at(), caption_lines(pic)).toAlignedRect();
}

QRegion FloorView::moving_part(const sim::TwinPicture& pic,
                               const std::vector<std::vector<sim::FloorPoint>>& trail_runs) const {
    const FloorCamera cam = camera();
    const QSizeF view = size();
    const auto at = [&](sim::FloorPoint q) { return cam.to_screen(q, view); };
    // Past what a stroke or a disc covers: a pixel of antialiased edge, and
    // one for rounding to device pixels at a fractional scale.
    constexpr double kEdge = 2;
    QRegion part;
    // The box round the points first..last, grown by reach on every side.
    // (Found from their extremes: QRectF::united passes over a rectangle of
    // no size, so boxes of single points cannot be joined with it.)
    const auto span = [&](auto first, auto last, double reach) {
        QPointF low = at(*first), high = low;
        for (auto q = first; q != last; ++q) {
            const QPointF s = at(*q);
            low = QPointF(std::min(low.x(), s.x()), std::min(low.y(), s.y()));
            high = QPointF(std::max(high.x(), s.x()), std::max(high.y(), s.y()));
        }
        part += QRectF(low - QPointF(reach, reach), high + QPointF(reach, reach)).toAlignedRect();
    };
    if (pic.body.size() >= 2) {
        const double thick = body_thickness(pic, cam.pixels_per_mm);
        // Each stretch between two body points, with its round ends and
        // joins half the pen beyond them; the head's disc is wider.
        for (std::size_t i = 1; i < pic.body.size(); ++i)
            span(pic.body.begin() + std::ptrdiff_t(i - 1), pic.body.begin() + std::ptrdiff_t(i + 1),
                 thick / 2 + kEdge);
        span(pic.body.begin(), pic.body.begin() + 1, thick * 0.8 + kEdge);
    }
    // The trail is a pixel wide and drawn through only some of a run's
    // points: a run's line stays within the box of all its points.
    if (!pic.trail.empty()) span(pic.trail.end() - 1, pic.trail.end(), 1 + kEdge);
    for (const std::vector<sim::FloorPoint>& run : trail_runs)
        if (!run.empty()) span(run.begin(), run.end(), 1 + kEdge);
    // The caption, and the grid labels beside it, which are left out where
    // the caption lies: as it grows or shrinks they go or come back whole.
    const int line = fontMetrics().height() + 2;
    return part.united(caption_rect(pic).adjusted(-(line + 8), -line, 1, line));
}

void FloorView::zoom_by(double factor) {
    zoom_ = std::clamp(zoom_ * factor, kMinZoom, kMaxZoom);
    follow();
    update();
}

std::size_t FloorView::trail_stride() const {
    // Trail points lie a millimetre or more apart.
    return std::max<std::size_t>(1, static_cast<std::size_t>(1 / pixels_per_mm()));
}

void FloorView::refresh() {
    if (!twin_ || !isVisible()) return;
    sim::TwinPicture next = twin_->picture(clock_());
    if (same_picture(next, picture_)) return;
    const FloorCamera before = camera();
    const std::vector<sim::FloorPoint>& old_trail = picture_.trail;
    // While the view stands still only the snake, the trail's two ends and
    // the figures change: the rest of the floor is not painted again. The
    // new trail continues the old one when its first point is one the old
    // one had: `gone` points were let go at the front since.
    const std::uint64_t gone = next.trail_dropped - picture_.trail_dropped;
    const bool continues = !next.trail.empty() && !old_trail.empty() &&
                           next.trail_dropped >= picture_.trail_dropped && gone < old_trail.size() &&
                           next.trail.size() + gone >= old_trail.size() &&
                           same_place(next.trail.front(), old_trail[gone]);
    // Runs of trail points, each boxed on its own: one box round them all
    // would span the floor from the trail's start to the head.
    std::vector<std::vector<sim::FloorPoint>> changed;
    if (continues) {
        // The drawn points are every stride-th one counted from the first
        // the head left, so the path only changes near its two ends.
        const std::size_t stride = trail_stride();
        const std::size_t front_end = std::min<std::size_t>(old_trail.size(), gone + stride + 1);
        changed.emplace_back(old_trail.begin(), old_trail.begin() + std::ptrdiff_t(front_end));
        const std::size_t back_from = old_trail.size() - std::min(old_trail.size(), stride + 1);
        changed.emplace_back(old_trail.begin() + std::ptrdiff_t(back_from), old_trail.end());
        const std::size_t new_from = old_trail.size() - 1 - gone;
        changed.emplace_back(next.trail.begin() + std::ptrdiff_t(new_from), next.trail.end());
    }
    const QRegion was = moving_part(picture_, {});
    picture_ = std::move(next);
    follow();
    const FloorCamera now = camera();
    if (!continues || !same_place(now.centre, before.centre) || now.pixels_per_mm != before.pixels_per_mm)
        return update();
    update(was.united(moving_part(picture_, changed)));
}

void FloorView::wheelEvent(QWheelEvent* event) {
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) return QWidget::wheelEvent(event);
    zoom_by(std::pow(kZoomStep, notches));
    event->accept();
}

void FloorView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: zoom_by(kZoomStep); return event->accept();
    case Qt::Key_Minus:
    case Qt::Key_Underscore: zoom_by(1 / kZoomStep); return event->accept();
    default: QWidget::keyPressEvent(event);
    }
}

void FloorView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    dragged_from_ = event->position();
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void FloorView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragged_from_) return QWidget::mouseMoveEvent(event);
    const QPointF moved = event->position() - *dragged_from_;
    if (moved.manhattanLength() < 3 && follow_.isChecked()) return;  // a click, not yet a drag
    // Looking elsewhere: the camera no longer follows.
    follow_.setChecked(false);
    const double scale = pixels_per_mm();
    centre_.x -= moved.x() / scale;
    centre_.y += moved.y() / scale;
    dragged_from_ = event->position();
    update();
}

void FloorView::mouseReleaseEvent(QMouseEvent* event) {
    dragged_from_.reset();
    QWidget::mouseReleaseEvent(event);
}

void FloorView::paintEvent(QPaintEvent* event) {
    ++frames_drawn_;
    const QRectF all = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The rounded floor changes only with the size: painted once, copied after.
    const qreal ratio = devicePixelRatioF();
    if (background_.size() != size() * ratio || background_.devicePixelRatio() != ratio) {
        background_ = QPixmap(size() * ratio);
        background_.setDevicePixelRatio(ratio);
        QPainter b(&background_);
        b.fillRect(rect(), palette().window());
        b.setRenderHint(QPainter::Antialiasing);
        b.setPen(kBorder);
        b.setBrush(kFloor);
        b.drawRoundedRect(all, 6, 6);
    }
    QPainter p(this);
    // Inside the rounded border the floor is one colour: filling it is
    // cheaper than copying the picture of it.
    const QRect dirty = event->rect();
    if (QRectF(rect()).adjusted(8, 8, -8, -8).contains(QRectF(dirty)))
        p.fillRect(dirty, kFloor);
    else
        p.drawPixmap(dirty, background_,
                     QRectF(QPointF(dirty.topLeft()) * ratio, QSizeF(dirty.size()) * ratio));
    p.setRenderHint(QPainter::Antialiasing);

    const sim::TwinPicture& pic = picture_;
    const FloorCamera cam = camera();
    const double scale = cam.pixels_per_mm;
    const QSizeF view = size();
    const auto to_screen = [&](const sim::FloorPoint& q) { return cam.to_screen(q, view); };
    const double grid = grid_mm();
    const QFontMetricsF metrics(p.font());

    // The scale bar's box, bottom left, and the caption's: no grid label
    // goes under them.
    const double bar_mm = round_length_mm(scale, 80);
    const double bar_px = bar_mm * scale;
    const QString bar_text = bar_mm >= 1000 ? QStringLiteral("%1 m").arg(bar_mm / 1000)
                                            : QStringLiteral("%1 mm").arg(mm_text(bar_mm));
    const QRectF bar_box(all.left() + 6, all.bottom() - metrics.height() - 30,
                         std::max(bar_px, metrics.horizontalAdvance(bar_text)) + 16, metrics.height() + 20);
    scale_bar_box_ = bar_box;
    const QRectF caption_box = QRectF(caption_rect(pic)).adjusted(-2, -2, 2, 2);
    label_boxes_.clear();
    const auto label_at = [&](QPointF baseline, const QString& text) {
        const QRectF box(baseline.x(), baseline.y() - metrics.ascent(), metrics.horizontalAdvance(text),
                         metrics.height());
        // Whole or not at all: none under the boxes, none cut by the edge.
        if (box.intersects(bar_box.adjusted(-2, -2, 2, 2)) || box.intersects(caption_box) ||
            !all.contains(box))
            return;
        label_boxes_.push_back(box);
        stamps_.draw_on_baseline(p, baseline, text);
    };

    p.save();
    p.setClipRect(all.adjusted(1, 1, -1, -1));
    // Grid lines, sharp: one pixel wide, on whole pixels; the origin's axes darker.
    p.setRenderHint(QPainter::Antialiasing, false);
    const double half_w = view.width() / 2 / scale, half_h = view.height() / 2 / scale;
    const double left = cam.centre.x - half_w, right = cam.centre.x + half_w;
    const double bottom = cam.centre.y - half_h, top = cam.centre.y + half_h;
    for (double x = std::ceil(left / grid) * grid; x <= right; x += grid) {
        const double sx = std::round(to_screen({x, 0}).x());
        p.setPen(QPen(std::abs(x) < grid / 2 ? kAxis : kGrid, 1));
        p.drawLine(QPointF(sx, all.top()), QPointF(sx, all.bottom()));
        p.setPen(kGridText);
        label_at(QPointF(sx + 3, all.bottom() - 4), mm_text(x));
    }
    for (double y = std::ceil(bottom / grid) * grid; y <= top; y += grid) {
        const double sy = std::round(to_screen({0, y}).y());
        p.setPen(QPen(std::abs(y) < grid / 2 ? kAxis : kGrid, 1));
        p.drawLine(QPointF(all.left(), sy), QPointF(all.right(), sy));
        p.setPen(kGridText);
        label_at(QPointF(all.left() + 4, sy - 3), mm_text(y));
    }
    p.setRenderHint(QPainter::Antialiasing);
    if (pic.trail.size() >= 2) {
        // Points closer than a pixel add nothing. Those drawn are counted
        // from the first the head ever left, not from the oldest still kept,
        // so that the path stays the same where nothing new happened.
        const std::size_t stride = trail_stride();
        QPainterPath trail(to_screen(pic.trail.front()));
        for (std::size_t i = 1; i + 1 < pic.trail.size(); ++i)
            if ((pic.trail_dropped + i) % stride == 0) trail.lineTo(to_screen(pic.trail[i]));
        trail.lineTo(to_screen(pic.trail.back()));
        // One pixel wide: drawn directly, not outlined and filled as a wider
        // pen is, which cost most of a repaint on a long trail.
        p.setPen(QPen(kTrail, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(trail);
    }
    if (pic.body.size() >= 2) {
        const double thick = body_thickness(pic, scale);
        QPainterPath body(to_screen(pic.body.front()));
        for (std::size_t i = 1; i < pic.body.size(); ++i) body.lineTo(to_screen(pic.body[i]));
        p.setPen(QPen(kBody, thick, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(body);
        p.setPen(Qt::NoPen);
        p.setBrush(kHead);
        p.drawEllipse(to_screen(pic.body.front()), thick * 0.8, thick * 0.8);
    }
    p.restore();

    // Captions last, on boxes of their own: the trail passes under them.
    draw_boxed_lines(p, stamps_, caption_at(), caption_lines(pic), Qt::darkGray);

    // Scale bar, bottom left, above the grid's labels.
    p.fillRect(bar_box, kCaptionBack);
    const double bar_y = bar_box.bottom() - 8;
    const double bar_x = bar_box.left() + 8;
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(bar_x, bar_y), QPointF(bar_x + bar_px, bar_y));
    p.drawLine(QPointF(bar_x, bar_y - 4), QPointF(bar_x, bar_y + 2));
    p.drawLine(QPointF(bar_x + bar_px, bar_y - 4), QPointF(bar_x + bar_px, bar_y + 2));
    p.drawText(QRectF(bar_x, bar_box.top() + 2, bar_box.width() - 16, metrics.height()), Qt::AlignLeft,
               bar_text);
}

}  // namespace snake
