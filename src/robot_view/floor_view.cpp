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
// A lifted link: pale inside the body's colour, on a shadow cast down and
// to the right (opaque, so that neighbouring shadows do not darken where
// they overlap).
const QColor kLifted(0xbc, 0xe0, 0xc2);
const QColor kShadow(0xc6, 0xc0, 0xb2);
// Where loaded contacts pressed: lighter than the trail, so that the head's
// path stays the line that reads first.
const QColor kTrack(0xa8, 0x96, 0x78);
const QColor kPitchJoint(0xc8, 0x64, 0x14);
// A lifted link's shadow lies this many pixels down and right at most.
constexpr double kMostShadowPx = 8;
// A track mark is a square this many pixels wide.
constexpr int kTrackMarkPx = 3;
// A repaint of more new or gone track marks than this is done whole.
constexpr std::size_t kMostRepaintedMarks = 256;
constexpr int kButtonMargin = 8;
// Seen at zoom 1: about three body lengths, and never less than a metre.
constexpr double kSpanBodyLengths = 3;
constexpr double kLeastSpanMm = 1000;

// Heights closer than this are drawn alike (well under a pixel in the
// side view); a contact that settles by less repaints nothing.
constexpr double kHeightStepMm = 0.05;

bool near(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > kHeightStepMm) return false;
    return true;
}

// Two pictures that would be drawn alike: nothing moved by a hundredth of
// a millimetre on the floor (nor by kHeightStepMm up), no track was pressed
// or let go and no figure changed.
bool same_picture(const sim::TwinPicture& a, const sim::TwinPicture& b) {
    if (a.modules != b.modules || a.body.size() != b.body.size() || a.trail.size() != b.trail.size() ||
        a.trail_dropped != b.trail_dropped || a.tracks.size() != b.tracks.size() ||
        a.tracks_dropped != b.tracks_dropped || a.axes != b.axes || !near(a.body_z_mm, b.body_z_mm) ||
        !near(a.link_lift_mm, b.link_lift_mm))
        return false;
    for (std::size_t i = 0; i < a.body.size(); ++i)
        if (std::abs(a.body[i].x - b.body[i].x) > 0.01 || std::abs(a.body[i].y - b.body[i].y) > 0.01)
            return false;
    return floor_figures(a) == floor_figures(b);
}

QString mm_text(double mm) { return QString::number(std::lround(mm)); }

// The body's width: a third of a module.
double thickness_mm(const sim::TwinPicture& pic) { return 0.35 * pic.body_length_mm / (pic.modules + 1); }

// The body's width on the screen, within what stays visible and sensible.
double body_thickness(const sim::TwinPicture& pic, double pixels_per_mm) {
    return std::clamp(thickness_mm(pic) * pixels_per_mm, 3.0, 40.0);
}

// How far down and right a link's shadow lies: more the higher it is; 0
// for a link that touches the floor.
double shadow_px(const sim::TwinPicture& pic, std::size_t link, double pixels_per_mm) {
    if (!link_lifted(pic, link)) return 0;
    return std::clamp(0.5 * pic.link_lift_mm[link] * pixels_per_mm, 2.0, kMostShadowPx);
}

bool any_lifted(const sim::TwinPicture& pic) {
    for (std::size_t i = 0; i < pic.link_lift_mm.size(); ++i)
        if (link_lifted(pic, i)) return true;
    return false;
}

// The track points drawn, as counted from the first the contacts ever
// left: the newest kMostTrackMarks.
struct MarkRange {
    std::uint64_t first = 0, end = 0;
};
MarkRange drawn_marks(const sim::TwinPicture& pic) {
    const std::uint64_t end = pic.tracks_dropped + pic.tracks.size();
    return {end - std::min<std::uint64_t>(pic.tracks.size(), FloorView::kMostTrackMarks), end};
}
const sim::FloorPoint& track_point(const sim::TwinPicture& pic, std::uint64_t counted) {
    return pic.tracks[static_cast<std::size_t>(counted - pic.tracks_dropped)];
}

// The legend names what only a three-dimensional twin draws, while it is drawn.
struct Legend {
    bool lifted = false, tracks = false;
    bool operator==(const Legend&) const = default;
    bool empty() const { return !lifted && !tracks; }
};
Legend legend_of(const sim::TwinPicture& pic) { return {any_lifted(pic), !pic.tracks.empty()}; }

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

bool link_lifted(const sim::TwinPicture& picture, std::size_t link) {
    return link < picture.link_lift_mm.size() && picture.link_lift_mm[link] > kLiftedLinkMm;
}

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
                       "speed (and, where the twin measures heights, its lifted links and the tracks its "
                       "contacts pressed); the mouse wheel or + and − zoom, dragging looks elsewhere"));
    explain_field(
        &reset_, reset_.text(),
        QStringLiteral("Puts the simulated snake back at the origin and clears its trail and tracks"));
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
    if (parent != nullptr) {
        side_ = new SideView(parent);
        side_->hide();
    }
    if (twin_) picture_ = twin_->picture(clock_());
    place_side_view();
    centre_on_body();
}

// The side view is the floor's sibling and goes with it.
FloorView::~FloorView() { delete side_.data(); }

QRectF FloorView::share(const QRectF& area, double gap) {
    // The top view needs less room than the floor, which the snake crawls across.
    const double upper =
        std::floor(std::clamp(area.height() * 0.38, std::min(170.0, area.height() / 2), 320.0));
    shared_ = std::make_pair(area, gap);
    QRectF lower(area.left(), area.top() + upper + gap, area.width(), area.height() - upper - gap);
    if (side_ && side_wanted_) {
        // A strip at the foot: the floor keeps its top, and so its buttons their places.
        const double strip = std::floor(std::clamp(lower.height() * 0.24, 80.0, 150.0));
        const QRect side = QRectF(lower.left(), lower.bottom() - strip, lower.width(), strip).toAlignedRect();
        if (side_->geometry() != side) side_->setGeometry(side);
        lower.setBottom(lower.bottom() - strip - gap);
    }
    const QRect floor = lower.toAlignedRect();
    if (geometry() != floor) setGeometry(floor);
    return QRectF(area.left(), area.top(), area.width(), upper);
}

void FloorView::place_side_view() {
    if (!side_) return;
    // Once there, it stays while the picture has heights: a link that lifts
    // now and then does not make the floor jump.
    const bool wanted =
        SideView::has_heights(picture_) && (side_wanted_ || SideView::shows_more_than_the_floor(picture_));
    if (wanted) side_->show_picture(picture_);
    if (wanted == side_wanted_) return;
    side_wanted_ = wanted;
    side_->setVisible(wanted);
    if (shared_) share(shared_->first, shared_->second);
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
    // Kept inside the floor that the caption above and the scale bar and
    // legend below leave clear, so that on a small floor the head does not
    // crawl under the figures.
    const sim::FloorPoint head = picture_.body.front();
    const QRectF clear = clear_of_captions();
    const double scale = pixels_per_mm();
    const QPointF shift = QRectF(rect()).center() - clear.center();
    const sim::FloorPoint offset{shift.x() / scale, -shift.y() / scale};
    const FloorCamera in_clear{{centre_.x - offset.x, centre_.y - offset.y}, scale};
    if (!same_place(keep_in_view(in_clear, head, clear.size(), kFollowMargin).centre, in_clear.centre))
        centre_ = {head.x + offset.x, head.y + offset.y};
}

QRectF FloorView::clear_of_captions() const {
    const QRectF all(rect());
    double top = caption_rect(picture_).bottom() + 2;
    double bottom = scale_bar_box_.isEmpty() ? all.bottom() : scale_bar_box_.top() - 2;
    if (!legend_box_.isEmpty()) bottom = std::min(bottom, legend_box_.top() - 2);
    // A floor too small to leave a third of itself clear follows in the whole of it.
    if (bottom - top < all.height() / 3) return all;
    return QRectF(all.left(), top, all.width(), bottom - top);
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
        // A lifted link's shadow lies down and right of it.
        for (std::size_t i = 1; i < pic.body.size(); ++i)
            span(pic.body.begin() + std::ptrdiff_t(i - 1), pic.body.begin() + std::ptrdiff_t(i + 1),
                 thick / 2 + kEdge + shadow_px(pic, i - 1, cam.pixels_per_mm));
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

QRect FloorView::track_mark(sim::FloorPoint point) const {
    const QPointF at = camera().to_screen(point, size());
    return {int(std::lround(at.x())) - kTrackMarkPx / 2, int(std::lround(at.y())) - kTrackMarkPx / 2,
            kTrackMarkPx, kTrackMarkPx};
}

std::size_t FloorView::trail_stride() const {
    // Trail points lie a millimetre or more apart.
    return std::max<std::size_t>(1, static_cast<std::size_t>(1 / pixels_per_mm()));
}

void FloorView::refresh() {
    if (!twin_ || !isVisible()) return;
    show_picture(twin_->picture(clock_()));
}

void FloorView::show_picture(sim::TwinPicture next) {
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
    // Track marks continue as the trail does, counted from the first ever
    // pressed: those let go at the front and the new ones at the back are
    // repainted, each its own small square.
    const MarkRange old_marks = drawn_marks(picture_), new_marks = drawn_marks(next);
    const auto same_mark = [&](std::uint64_t counted) {
        return same_place(track_point(picture_, counted), track_point(next, counted));
    };
    const std::uint64_t shared_first = std::max(picture_.tracks_dropped, next.tracks_dropped);
    bool marks_continue =
        next.tracks_dropped >= picture_.tracks_dropped && new_marks.end >= old_marks.end &&
        (shared_first >= old_marks.end || (same_mark(shared_first) && same_mark(old_marks.end - 1)));
    std::vector<sim::FloorPoint> marks_changed;
    if (marks_continue) {
        const std::uint64_t gone_end = std::min(old_marks.end, new_marks.first);
        const std::uint64_t new_from = std::max(new_marks.first, old_marks.end);
        if ((gone_end - old_marks.first) + (new_marks.end - new_from) > kMostRepaintedMarks) {
            marks_continue = false;
        } else {
            for (std::uint64_t k = old_marks.first; k < gone_end; ++k)
                marks_changed.push_back(track_point(picture_, k));
            for (std::uint64_t k = new_from; k < new_marks.end; ++k)
                marks_changed.push_back(track_point(next, k));
        }
    }
    const bool same_legend = legend_of(picture_) == legend_of(next);
    const QRegion was = moving_part(picture_, {});
    const QSize size_before = size();
    picture_ = std::move(next);
    place_side_view();
    follow();
    const FloorCamera now = camera();
    if (!continues || !marks_continue || !same_legend || size() != size_before ||
        !same_place(now.centre, before.centre) || now.pixels_per_mm != before.pixels_per_mm)
        return update();
    // Marks are squares on whole pixels: a pixel round each covers its edge.
    QRegion part = was.united(moving_part(picture_, changed));
    for (const sim::FloorPoint& q : marks_changed) part += track_mark(q).adjusted(-1, -1, 1, 1);
    update(part);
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
    // The legend, while there is something to name: right of the scale bar
    // in one row where that fits, else above it, an entry a row.
    const Legend legend = legend_of(pic);
    constexpr double kSwatch = 22;
    struct LegendEntry {
        bool lifted;
        QString text;
        QPointF at;  // the swatch's left end, on the row's middle
    };
    std::vector<LegendEntry> entries;
    if (legend.lifted) entries.push_back({true, QStringLiteral("lifted link"), {}});
    if (legend.tracks) entries.push_back({false, QStringLiteral("tracks"), {}});
    const auto entry_width = [&](const LegendEntry& e) {
        return kSwatch + 6 + metrics.horizontalAdvance(e.text);
    };
    QRectF legend_box;
    if (!entries.empty()) {
        double in_a_row = 6, widest = 0;
        for (const LegendEntry& e : entries)
            in_a_row += entry_width(e) + 10, widest = std::max(widest, entry_width(e));
        if (bar_box.right() + 6 + in_a_row <= all.right() - 6) {
            legend_box = QRectF(bar_box.right() + 6, bar_box.top(), in_a_row, bar_box.height());
            double x = legend_box.left() + 8;
            for (LegendEntry& e : entries) {
                e.at = QPointF(x, legend_box.center().y());
                x += entry_width(e) + 10;
            }
        } else {
            const double row = metrics.height() + 8;
            legend_box = QRectF(bar_box.left(), bar_box.top() - 6 - (row * double(entries.size()) + 4),
                                widest + 16, row * double(entries.size()) + 4);
            for (std::size_t k = 0; k < entries.size(); ++k)
                entries[k].at =
                    QPointF(legend_box.left() + 8, legend_box.top() + 2 + row * (double(k) + 0.5));
        }
    }
    legend_box_ = legend_box;
    const QRectF caption_box = QRectF(caption_rect(pic)).adjusted(-2, -2, 2, 2);
    label_boxes_.clear();
    const auto label_at = [&](QPointF baseline, const QString& text) {
        const QRectF box(baseline.x(), baseline.y() - metrics.ascent(), metrics.horizontalAdvance(text),
                         metrics.height());
        // Whole or not at all: none under the boxes, none cut by the edge.
        if (box.intersects(bar_box.adjusted(-2, -2, 2, 2)) || box.intersects(caption_box) ||
            (!legend_box.isEmpty() && box.intersects(legend_box.adjusted(-2, -2, 2, 2))) ||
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
    // Track marks, on whole pixels, under the trail and the body: only
    // those in what is repainted (a long track has thousands).
    if (!pic.tracks.empty()) {
        const QRegion& repainted = event->region();
        const MarkRange marks = drawn_marks(pic);
        for (std::uint64_t k = marks.first; k < marks.end; ++k) {
            const QRect mark = track_mark(track_point(pic, k));
            if (repainted.intersects(mark)) p.fillRect(mark, kTrack);
        }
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
        const bool lifts = any_lifted(pic);
        const auto link_line = [&](std::size_t link, double shift) {
            return QLineF(to_screen(pic.body[link]) + QPointF(shift, shift),
                          to_screen(pic.body[link + 1]) + QPointF(shift, shift));
        };
        p.setBrush(Qt::NoBrush);
        if (lifts) {
            p.setPen(QPen(kShadow, thick, Qt::SolidLine, Qt::RoundCap));
            for (std::size_t i = 0; i + 1 < pic.body.size(); ++i)
                if (link_lifted(pic, i)) p.drawLine(link_line(i, shadow_px(pic, i, scale)));
        }
        QPainterPath body(to_screen(pic.body.front()));
        for (std::size_t i = 1; i < pic.body.size(); ++i) body.lineTo(to_screen(pic.body[i]));
        p.setPen(QPen(kBody, thick, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(body);
        if (lifts) {
            // Pale inside the body's outline.
            p.setPen(QPen(kLifted, std::max(1.0, thick * 0.55), Qt::SolidLine, Qt::RoundCap));
            for (std::size_t i = 0; i + 1 < pic.body.size(); ++i)
                if (link_lifted(pic, i)) p.drawLine(link_line(i, 0));
        }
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

    if (!legend_box.isEmpty()) p.fillRect(legend_box, kCaptionBack);
    for (const LegendEntry& e : entries) {
        const double x = e.at.x(), mid = e.at.y();
        if (e.lifted) {
            // A short link drawn as the floor draws a lifted one.
            const QLineF swatch(x + 5, mid, x + kSwatch - 5, mid);
            p.setPen(QPen(kShadow, 10, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(swatch.translated(3, 3));
            p.setPen(QPen(kBody, 10, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(swatch);
            p.setPen(QPen(kLifted, 5.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(swatch);
        } else {
            p.setRenderHint(QPainter::Antialiasing, false);
            for (int i = 0; i < 4; ++i)
                p.fillRect(
                    QRect(int(x) + 2 + 5 * i, int(mid) - 1 + (i % 2 ? 3 : -3), kTrackMarkPx, kTrackMarkPx),
                    kTrack);
            p.setRenderHint(QPainter::Antialiasing);
        }
        p.setPen(Qt::darkGray);
        stamps_.draw(p, QPointF(x + kSwatch + 6, mid - metrics.height() / 2), e.text);
    }
}

SideView::SideView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    ui::explain_field(
        this, caption(),
        QStringLiteral("The simulated snake seen from the side along its mean axis, the head to "
                       "the right: each point's height above the floor line, at one scale both "
                       "ways; pitch joints are dots, lifted links pale"));
}

QString SideView::caption() { return QStringLiteral("From the side"); }

bool SideView::has_heights(const sim::TwinPicture& picture) {
    return picture.body.size() >= 2 && picture.body_z_mm.size() == picture.body.size();
}

bool SideView::shows_more_than_the_floor(const sim::TwinPicture& picture) {
    return any_lifted(picture) ||
           std::find(picture.axes.begin(), picture.axes.end(), JointAxis::Pitch) != picture.axes.end();
}

SideView::Profile SideView::profile_of(const sim::TwinPicture& pic) {
    Profile out;
    if (!has_heights(pic)) return out;
    const std::vector<sim::FloorPoint>& body = pic.body;
    // The mean axis: the links' directions toward the head, each counted
    // once whatever its length; a body curled on itself falls back on the
    // line from the tail to the head, and that on the floor's x.
    double ax = 0, ay = 0;
    for (std::size_t i = 0; i + 1 < body.size(); ++i) {
        const double dx = body[i].x - body[i + 1].x, dy = body[i].y - body[i + 1].y;
        if (const double length = std::hypot(dx, dy); length > 0) ax += dx / length, ay += dy / length;
    }
    if (std::hypot(ax, ay) < 1e-6) ax = body.front().x - body.back().x, ay = body.front().y - body.back().y;
    if (std::hypot(ax, ay) < 1e-6) ax = 1, ay = 0;
    const double length = std::hypot(ax, ay);
    ax /= length, ay /= length;
    double cx = 0, cy = 0;
    for (const sim::FloorPoint& q : body) cx += q.x, cy += q.y;
    cx /= double(body.size()), cy /= double(body.size());
    for (std::size_t i = 0; i < body.size(); ++i)
        out.points.emplace_back((body[i].x - cx) * ax + (body[i].y - cy) * ay, pic.body_z_mm[i]);
    for (std::size_t i = 0; i + 1 < body.size(); ++i) out.lifted.push_back(link_lifted(pic, i));
    // Joint j joins links j and j + 1: body point j + 1.
    for (std::size_t j = 0; j + 2 < body.size(); ++j)
        out.pitch.push_back(j < pic.axes.size() && pic.axes[j] == JointAxis::Pitch);
    out.length_mm = pic.body_length_mm;
    out.thickness_mm = thickness_mm(pic);
    return out;
}

SideView::Scale SideView::scale_for(const Profile& profile) const {
    Scale scale;
    // The floor line on a pixel's middle, so that it is drawn sharp.
    scale.floor_y = std::floor(height() - 12.0) + 0.5;
    const double above = scale.floor_y - (fontMetrics().height() + 10);
    double along = profile.length_mm, highest = 0;
    for (const QPointF& q : profile.points) {
        along = std::max(along, 2 * std::abs(q.x()));
        highest = std::max(highest, q.y());
    }
    // The body's length fits across; a body raised higher than the strip
    // holds makes the scale smaller, both ways.
    scale.pixels_per_mm = std::max(1.0, width() - 24.0) / std::max(1.0, along * 1.05);
    if (const double top = highest + profile.thickness_mm / 2; top > 0)
        scale.pixels_per_mm = std::min(scale.pixels_per_mm, std::max(1.0, above) / top);
    return scale;
}

namespace {

double side_pen(double thickness_mm, double pixels_per_mm) {
    return std::clamp(thickness_mm * pixels_per_mm, 2.0, 12.0);
}
double pitch_dot(double pen) { return std::max(3.0, pen * 0.6); }

}  // namespace

QRect SideView::covered(const Profile& profile) const {
    if (profile.points.empty()) return {};
    const Scale scale = scale_for(profile);
    const double pen = side_pen(profile.thickness_mm, scale.pixels_per_mm);
    const double reach = std::max(pen * 0.8, pitch_dot(pen)) + 2;
    QPointF low = scale.at(profile.points.front(), width()), high = low;
    for (const QPointF& q : profile.points) {
        const QPointF s = scale.at(q, width());
        low = QPointF(std::min(low.x(), s.x()), std::min(low.y(), s.y()));
        high = QPointF(std::max(high.x(), s.x()), std::max(high.y(), s.y()));
    }
    return QRectF(low - QPointF(reach, reach), high + QPointF(reach, reach)).toAlignedRect();
}

void SideView::show_picture(const sim::TwinPicture& picture) {
    Profile next = profile_of(picture);
    const auto same_points = [&] {
        if (next.points.size() != profile_.points.size()) return false;
        for (std::size_t i = 0; i < next.points.size(); ++i)
            if (std::abs(next.points[i].x() - profile_.points[i].x()) > 0.01 ||
                std::abs(next.points[i].y() - profile_.points[i].y()) > 0.01)
                return false;
        return true;
    };
    if (same_points() && next.lifted == profile_.lifted && next.pitch == profile_.pitch &&
        next.length_mm == profile_.length_mm)
        return;
    const QRect was = covered(profile_);
    profile_ = std::move(next);
    update(QRegion(was).united(covered(profile_)));
}

void SideView::paintEvent(QPaintEvent* event) {
    ++frames_drawn_;
    QPainter p(this);
    // Rounded as the floor above it is; inside the corners one colour.
    const QRect dirty = event->rect();
    if (QRectF(rect()).adjusted(8, 8, -8, -8).contains(QRectF(dirty))) {
        p.fillRect(dirty, kFloor);
    } else {
        p.fillRect(dirty, palette().window());
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(kBorder);
        p.setBrush(kFloor);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    const Scale scale = scale_for(profile_);
    p.setPen(QPen(kAxis, 1));
    p.drawLine(QPointF(1.5, scale.floor_y), QPointF(width() - 1.5, scale.floor_y));
    p.setPen(Qt::darkGray);
    stamps_.draw(p, QPointF(7, 4), caption());
    const std::vector<QPointF>& points = profile_.points;
    if (points.size() < 2) return;
    p.setRenderHint(QPainter::Antialiasing);
    const double pen = side_pen(profile_.thickness_mm, scale.pixels_per_mm);
    const auto at = [&](std::size_t i) { return scale.at(points[i], width()); };
    QPainterPath body(at(0));
    for (std::size_t i = 1; i < points.size(); ++i) body.lineTo(at(i));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kBody, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(body);
    p.setPen(QPen(kLifted, std::max(1.0, pen * 0.55), Qt::SolidLine, Qt::RoundCap));
    for (std::size_t i = 0; i < profile_.lifted.size(); ++i)
        if (profile_.lifted[i]) p.drawLine(at(i), at(i + 1));
    p.setPen(Qt::NoPen);
    p.setBrush(kHead);
    p.drawEllipse(at(0), pen * 0.8, pen * 0.8);
    p.setBrush(kPitchJoint);
    for (std::size_t j = 0; j < profile_.pitch.size(); ++j)
        if (profile_.pitch[j]) p.drawEllipse(at(j + 1), pitch_dot(pen), pitch_dot(pen));
}

}  // namespace snake
