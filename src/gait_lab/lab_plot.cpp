/*
 * Draws the gait lab's sweeps, searches and replays as images with Qt. Each plot function fills a
 * white image, builds an Axes from the data's ranges, and draws frame and axes first so that the
 * curves lie on top. range_of and nice_ticks choose what an axis covers and where its ticks go,
 * and Axes turns values into pixels. The QPainter is the state the drawing helpers share: they
 * leave their font, pen or brush behind, so a step sets what it needs before it draws. The PNG
 * functions encode the same images into bytes.
 */
#include "gait_lab/lab_plot.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace snake::lab {

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 500;
// A curve shares its colour with the ticks and label of its own axis, which is how a reader of the
// sweep plot tells the two vertical scales apart.
const QColor kSpeedColour(0, 90, 200);
const QColor kTurnColour(200, 90, 0);

// The values at the two ends of an axis. Axes divides by hi - lo, so whoever fills one must keep
// the ends apart.
struct Range {
    double lo = 0, hi = 1;
};

// Covers every value and zero, with a little room, and at least least_span:
// a turn of a hundredth of a degree is no turn and should look flat.
Range range_of(const std::vector<double>& v, double least_span) {
    // Starting at zero on both ends is what keeps zero inside the range. With least_span 0.1, a
    // highest value of 0.03 gives 0..0.03, which grows to 0..0.1 and is padded to 0..0.108. With
    // no values at all, the result is still a usable -0.058..0.058.
    Range r{0, 0};
    for (double x : v) r.lo = std::min(r.lo, x), r.hi = std::max(r.hi, x);
    if (r.hi - r.lo < least_span) {
        const double grow = least_span - (r.hi - r.lo);
        // Grow on the side that has values; both sides when none has.
        if (r.lo < 0 && r.hi > 0)
            r.lo -= grow / 2, r.hi += grow / 2;
        else if (r.lo < 0)
            r.lo -= grow;
        else if (r.hi > 0)
            r.hi += grow;
        else
            r.lo -= grow / 2, r.hi += grow / 2;
    }
    // The room is added only on a side that has values, so an axis of positive values still starts
    // exactly at zero.
    const double pad = (r.hi - r.lo) * 0.08;
    return {r.lo - (r.lo < 0 ? pad : 0), r.hi + (r.hi > 0 ? pad : 0)};
}

// Twice kLeastMovingSpeed, so speeds that count as not moving fill less than half of the axis.
constexpr double kLeastSpeedSpan = 0.1;  // body lengths per cycle
constexpr double kLeastTurnSpan = 2.0;   // degrees per cycle

// Ticks along the bottom are wider (their labels sit side by side).
constexpr int kMostXTicks = 7;
constexpr int kMostYTicks = 8;

// Six significant digits hide the rounding left by multiplying a step: 3 * 0.1 is shown as 0.3 and
// not 0.30000000000000004.
QString tick_text(double v) { return QString::number(v, 'g', 6); }

// A plot's rectangle on the image and the ranges its sides stand for.
struct Axes {
    // In image pixels, where y grows downwards; py therefore measures up from the bottom, so that
    // y.lo lies on the bottom edge and y.hi on the top. Both ranges must have hi above lo, or px
    // and py divide by zero.
    QRectF plot;
    Range x, y;
    double px(double v) const { return plot.left() + (v - x.lo) / (x.hi - x.lo) * plot.width(); }
    double py(double v) const { return plot.bottom() - (v - y.lo) / (y.hi - y.lo) * plot.height(); }
};

enum class Side { Left, Right };

// The size is in pixels and not points, so text fits the fixed boxes around it whatever resolution
// the image reports.
void set_font(QPainter& p, int pixels) {
    QFont font = p.font();
    font.setPixelSize(pixels);
    p.setFont(font);
}

// Ticks and their values along the bottom, the label under them.
void x_axis(QPainter& p, const Axes& a, const QString& label) {
    // Tick values are drawn at 12 pixels and the label at 14, and the larger font and the black
    // pen stay set on return. Only a.x and the plot's rectangle are read, so two Axes that share
    // both can use either one here.
    set_font(p, 12);
    p.setPen(Qt::black);
    for (const double x : nice_ticks(a.x.lo, a.x.hi, kMostXTicks)) {
        p.drawLine(QPointF(a.px(x), a.plot.bottom()), QPointF(a.px(x), a.plot.bottom() + 5));
        p.drawText(QRectF(a.px(x) - 40, a.plot.bottom() + 8, 80, 16), Qt::AlignCenter, tick_text(x));
    }
    set_font(p, 14);
    p.drawText(QRectF(a.plot.left(), a.plot.bottom() + 34, a.plot.width(), 20), Qt::AlignCenter, label);
}

// Ticks and their values on one side, in the axis's colour, the label
// turned along it.
void y_axis(QPainter& p, const Axes& a, Side side, const QColor& colour, const QString& label) {
    // Works like x_axis but reads only a.y, so a caller with nothing to show across may pass any x
    // range. The font and the axis's colour stay set on return.
    set_font(p, 12);
    p.setPen(colour);
    const double edge = side == Side::Left ? a.plot.left() : a.plot.right();
    const double out = side == Side::Left ? -1 : 1;  // away from the plot
    for (const double y : nice_ticks(a.y.lo, a.y.hi, kMostYTicks)) {
        p.drawLine(QPointF(edge + out * 5, a.py(y)), QPointF(edge, a.py(y)));
        if (side == Side::Left)
            p.drawText(QRectF(edge - 88, a.py(y) - 8, 80, 16), Qt::AlignRight | Qt::AlignVCenter,
                       tick_text(y));
        else
            p.drawText(QRectF(edge + 8, a.py(y) - 8, 80, 16), Qt::AlignLeft | Qt::AlignVCenter, tick_text(y));
    }
    set_font(p, 14);
    // After the move and the turn, the origin is the label's centre and the text runs along the
    // axis, so the box is as wide as the plot is high. Without the restore, whatever is drawn next
    // would be turned as well.
    p.save();
    p.translate(edge + (side == Side::Left ? -72 : 76), a.plot.center().y());
    p.rotate(side == Side::Left ? -90 : 90);
    p.drawText(QRectF(-a.plot.height() / 2, -10, a.plot.height(), 20), Qt::AlignCenter, label);
    p.restore();
}

void title(QPainter& p, const QRectF& where, const QString& text) {
    set_font(p, 14);
    p.setPen(Qt::black);
    p.drawText(where, Qt::AlignCenter, text);
}

}  // namespace

// Tries steps of 1, 2 and 5 times a power of ten, from small to large, and takes the first that
// gives no more than at_most ticks. For 0..60 and at most 7, a step of 5 would give 13 ticks and
// 10 gives 7, so the ticks are 0, 10, ... 60.
std::vector<double> nice_ticks(double lo, double hi, int at_most) {
    // The negated comparison also catches NaN. Without this test the logarithm below would get
    // zero, a negative number or something not finite.
    if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi) || at_most < 1) return {lo};
    const double rough = (hi - lo) / at_most;
    // Starting a decade below the rough step makes sure no fitting step is passed over. The loop
    // ends because the number of ticks falls as the step grows.
    for (int e = static_cast<int>(std::floor(std::log10(rough))) - 1;; ++e) {
        for (const double m : {1.0, 2.0, 5.0}) {
            const double step = m * std::pow(10.0, e);
            // A hair of slack: a tick on the range's end belongs to it.
            const double first = std::ceil(lo / step - 1e-9), last = std::floor(hi / step + 1e-9);
            if (last - first + 1 > at_most) continue;
            std::vector<double> ticks;
            // Each tick is a multiple of the step and not a running sum, so rounding does not
            // build up. ceil turns a small negative such as -0.5 into -0.0, which would be printed
            // as "-0"; the test for zero replaces it.
            for (double k = first; k <= last; ++k) ticks.push_back(k == 0 ? 0.0 : k * step);
            return ticks;
        }
    }
}

// The friction parts are told apart by name before the unit is looked at, because an empty unit
// stands for a coefficient as well as a count. A name without a range is returned as it is.
std::string axis_label(const std::string& name) {
    const NumericRange* range = numeric_range(name);
    if (!range) return name;
    const std::string n = range->name;
    if (n == "forward" || n == "backward" || n == "sideways") return n + " friction (coefficient)";
    if (!*range->unit) return n + " (count)";
    return n + " (" + range->unit + ")";
}

namespace {

// Declared ahead because two_sweep_plot colours its lines with it, while its definition stands
// with the search's pictures.
QColor goal_colour(double t);

// One sweep: speed and turn against its value, each on its own axis.
QImage one_sweep_plot(const std::string& name, const std::vector<SweepRow>& rows) {
    // The margins are 90 pixels on each side, for a vertical axis left and right, and 70 below for
    // the tick values and the label. Rows must come in rising order of their value: the horizontal
    // range is taken from the first and the last.
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plot(90, 40, kWidth - 180, kHeight - 110);

    std::vector<double> xs, speed, turn;
    for (const SweepRow& r : rows) {
        xs.push_back(r.values.at(0));
        speed.push_back(r.result.speed_body_lengths_per_cycle);
        turn.push_back(r.result.turn_deg_per_cycle);
    }
    Range xr{xs.empty() ? 0 : xs.front(), xs.empty() ? 1 : xs.back()};
    // A sweep of one point has no width, so it gets one unit and the point sits on the left edge.
    if (xr.hi - xr.lo < 1e-9) xr.hi = xr.lo + 1;
    const Range sr = range_of(speed, kLeastSpeedSpan), tr = range_of(turn, kLeastTurnSpan);
    const Axes speed_axes{plot, xr, sr}, turn_axes{plot, xr, tr};

    // Frame, zero line and ticks on three axes.
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(plot);
    // Each vertical axis has a zero line of its own, since the two ranges differ and their zeros
    // can lie at different heights.
    p.setPen(QPen(Qt::gray, 1, Qt::DashLine));
    p.drawLine(QPointF(plot.left(), speed_axes.py(0)), QPointF(plot.right(), speed_axes.py(0)));
    p.setPen(QPen(kTurnColour.lighter(160), 1, Qt::DashLine));
    p.drawLine(QPointF(plot.left(), turn_axes.py(0)), QPointF(plot.right(), turn_axes.py(0)));
    x_axis(p, speed_axes, QString::fromStdString(axis_label(name)));
    y_axis(p, speed_axes, Side::Left, kSpeedColour, QStringLiteral("speed (body lengths per cycle)"));
    y_axis(p, turn_axes, Side::Right, kTurnColour, QStringLiteral("turn (degrees per cycle, clockwise)"));

    const auto curve = [&](const std::vector<double>& ys, const Axes& a, const QColor& colour) {
        p.setPen(QPen(colour, 2));
        QPainterPath path;
        for (std::size_t i = 0; i < ys.size(); ++i) {
            const QPointF at(a.px(xs[i]), a.py(ys[i]));
            if (i == 0)
                path.moveTo(at);
            else
                path.lineTo(at);
            // The brush fills only the dot. It has to be off again before drawPath, which would
            // otherwise fill the area the open curve encloses.
            p.setBrush(colour);
            p.drawEllipse(at, 3, 3);
            p.setBrush(Qt::NoBrush);
        }
        p.drawPath(path);
    };
    curve(speed, speed_axes, kSpeedColour);
    curve(turn, turn_axes, kTurnColour);
    title(p, QRectF(0, 10, kWidth, 20),
          QStringLiteral("Gait lab: speed and turn against %1").arg(QString::fromStdString(name)));
    return image;
}

// Lines listed by name in the key at most; more are told by their colour
// on a scale from the first value to the last.
constexpr int kMostKeyLines = 12;

// Two sweeps: speed against the first's value, a line for each value of
// the second, coloured from dark (its first value) to yellow (its last).
QImage two_sweep_plot(const std::vector<std::string>& names, const std::vector<SweepRow>& rows) {
    // Unlike the plot of one sweep, this takes rows in any order: it groups them by their second
    // value and sorts both the lines and the points along each. The wider right margin of 160
    // pixels holds the key.
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plot(90, 40, kWidth - 250, kHeight - 110);

    // The second sweep's values in their order, each with its points along the first.
    std::vector<std::pair<double, std::vector<const SweepRow*>>> lines;
    // xs and speed gather every line's points, so that all lines share one pair of axes and can be
    // compared.
    std::vector<double> xs, speed;
    for (const SweepRow& r : rows) {
        const double second = r.values.at(1);
        // Values are compared exactly, so rows belong to one line only if their second value is
        // the very same double. The lines keep pointers into rows and copy nothing, so rows must
        // stay unchanged while the plot is drawn.
        auto line =
            std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.first == second; });
        if (line == lines.end()) line = lines.insert(lines.end(), {second, {}});
        line->second.push_back(&r);
        xs.push_back(r.values.at(0));
        speed.push_back(r.result.speed_body_lengths_per_cycle);
    }
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Range xr{0, 1};
    if (!xs.empty()) xr = {*std::min_element(xs.begin(), xs.end()), *std::max_element(xs.begin(), xs.end())};
    if (xr.hi - xr.lo < 1e-9) xr.hi = xr.lo + 1;
    const Axes a{plot, xr, range_of(speed, kLeastSpeedSpan)};

    p.setPen(QPen(Qt::black, 1));
    p.drawRect(plot);
    p.setPen(QPen(Qt::gray, 1, Qt::DashLine));
    p.drawLine(QPointF(plot.left(), a.py(0)), QPointF(plot.right(), a.py(0)));
    x_axis(p, a, QString::fromStdString(axis_label(names[0])));
    y_axis(p, a, Side::Left, Qt::black, QStringLiteral("speed (body lengths per cycle)"));

    // Colours go by a line's place in the order, not by its value: three lines get 0, 0.425 and
    // 0.85 however their values are spaced. A single line takes 0, which avoids a division by
    // zero.
    const auto colour = [&](std::size_t i) {
        // Short of viridis' palest yellow, which a white page swallows.
        return goal_colour(
            lines.size() > 1 ? 0.85 * static_cast<double>(i) / static_cast<double>(lines.size() - 1) : 0);
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::vector<const SweepRow*>& points = lines[i].second;
        std::sort(points.begin(), points.end(),
                  [](const SweepRow* l, const SweepRow* r) { return l->values[0] < r->values[0]; });
        QPainterPath path;
        p.setPen(QPen(colour(i), 2));
        for (std::size_t k = 0; k < points.size(); ++k) {
            const QPointF at(a.px(points[k]->values[0]),
                             a.py(points[k]->result.speed_body_lengths_per_cycle));
            if (k == 0)
                path.moveTo(at);
            else
                path.lineTo(at);
            p.setBrush(colour(i));
            p.drawEllipse(at, 3, 3);
            p.setBrush(Qt::NoBrush);
        }
        p.drawPath(path);
    }

    // The key: the second sweep's name, then its values by colour.
    const double left = plot.right() + 16;
    set_font(p, 12);
    p.setPen(Qt::black);
    p.drawText(QRectF(left, plot.top(), kWidth - left - 8, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(axis_label(names[1])));
    // With more than kMostKeyLines lines, only the first and the last are listed. The last is
    // moved down by an extra 20 pixels, to 68 below the plot's top, which leaves a gap around 48
    // for the text that gives the number of lines.
    const bool every = lines.size() <= static_cast<std::size_t>(kMostKeyLines);
    const std::size_t shown = every ? lines.size() : 2;
    for (std::size_t k = 0; k < shown; ++k) {
        const std::size_t i = every || k == 0 ? k : lines.size() - 1;
        const double y = plot.top() + 28 + 20 * static_cast<double>(k) + (!every && k == 1 ? 20 : 0);
        p.setPen(QPen(colour(i), 3));
        p.drawLine(QPointF(left, y), QPointF(left + 24, y));
        p.setPen(Qt::black);
        p.drawText(QRectF(left + 30, y - 8, kWidth - left - 38, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   tick_text(lines[i].first));
    }
    if (!every) {
        p.drawText(QRectF(left + 30, plot.top() + 40, kWidth - left - 38, 16),
                   Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("... %1 lines").arg(lines.size()));
    }
    title(p, QRectF(0, 10, kWidth, 20),
          QStringLiteral("Gait lab: speed against %1, a line for each %2")
              .arg(QString::fromStdString(names[0]), QString::fromStdString(names[1])));
    return image;
}

}  // namespace

// Two names give a line for each second value. Otherwise only the first name and the first value
// of each row are used.
QImage sweep_plot(const std::vector<std::string>& names, const std::vector<SweepRow>& rows) {
    if (names.size() == 2) return two_sweep_plot(names, rows);
    return one_sweep_plot(names.empty() ? std::string() : names[0], rows);
}

namespace {

constexpr int kPanel = 700;  // the width of each of the search's pictures
const QColor kBestColour(0, 0, 0);
const QColor kBrokeColour(200, 40, 40);

// Viridis at five stops: dark is poor, yellow good, and it reads the same
// in grey.
QColor goal_colour(double t) {
    // t runs over four segments between the stops. 0.425 becomes 1.7, which is 0.7 of the way from
    // the second stop to the third: red 41, green 126, blue 140. Holding the index at 3 lets t = 1
    // land on the last stop and not read past the array.
    static const QColor stops[] = {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
    t = std::clamp(t, 0.0, 1.0) * 4;
    const int i = std::min(3, static_cast<int>(t));
    const double f = t - i;
    const auto mix = [&](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * f)); };
    return QColor(mix(stops[i].red(), stops[i + 1].red()), mix(stops[i].green(), stops[i + 1].green()),
                  mix(stops[i].blue(), stops[i + 1].blue()));
}

QString goal_label(SearchGoal goal) {
    // A goal without a unit, such as the cost of transport, gets no empty brackets.
    const std::string unit = goal_unit(goal);
    return QString::fromStdString(goal_name(goal) + (unit.empty() ? "" : " (" + unit + ")"));
}

void cross(QPainter& p, QPointF at, double r) {
    p.drawLine(at + QPointF(-r, -r), at + QPointF(r, r));
    p.drawLine(at + QPointF(-r, r), at + QPointF(r, -r));
}

// The goal's value of every run that kept the constraints (dots), the best
// so far (the line), and where the polish took over.
void convergence(QPainter& p, const Search& search, const SearchRun& run, const QRectF& plot) {
    // Only runs that kept the constraints and have a finite goal set the vertical range. An
    // infinite value, which the cost of transport takes when the snake did not move, would leave
    // the axis without a usable scale.
    std::vector<double> kept;
    for (const SearchPoint& point : run.points)
        if (point.violation == 0 && std::isfinite(point.goal)) kept.push_back(point.goal);
    // Evaluations are counted from 1 along the bottom, so the point at index i is drawn at i + 1.
    // The lower limit of 1 keeps the axis from having no width when there are no runs.
    const Axes a{plot, {0, std::max(1.0, static_cast<double>(run.points.size()))}, range_of(kept, 1e-3)};
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(plot);
    x_axis(p, a, QStringLiteral("evaluation"));
    y_axis(p, a, Side::Left, Qt::black, goal_label(search.goal));
    // A dashed line where each polish began; DIRECT-L's rounds run between.
    set_font(p, 12);
    bool first_polish = true;
    for (std::size_t i = 1; i < run.points.size(); ++i) {
        // A polish begins where a point that is not global follows one that is, which can happen
        // several times in a run. Only the first such line is labelled.
        if (run.points[i].global || !run.points[i - 1].global) continue;
        // Index i - 1 is drawn at i and index i at i + 1, so the extra half puts the line between
        // the last global run and the first polished one.
        const double x = a.px(static_cast<double>(i) + 0.5);
        p.setPen(QPen(Qt::gray, 1, Qt::DashLine));
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        if (first_polish) {
            p.drawText(QRectF(x - 110, plot.top() + 4, 104, 16), Qt::AlignRight, QStringLiteral("DIRECT-L"));
            p.drawText(QRectF(x + 6, plot.top() + 4, 104, 16), Qt::AlignLeft, QStringLiteral("polish"));
        }
        first_polish = false;
    }
    QPainterPath best_path;
    bool have_best = false;
    double best = 0;
    for (std::size_t i = 0; i < run.points.size(); ++i) {
        const SearchPoint& point = run.points[i];
        const double x = a.px(static_cast<double>(i + 1));
        // A run whose goal is not finite gets a cross too. Crosses sit in a row just above the
        // bottom edge, since their goals took no part in choosing the range and may lie outside
        // it.
        if (point.violation > 0 || !std::isfinite(point.goal)) {
            p.setPen(QPen(kBrokeColour, 1));
            cross(p, QPointF(x, plot.bottom() - 6), 3);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(kSpeedColour.lighter(150));
            p.drawEllipse(QPointF(x, a.py(point.goal)), 2.5, 2.5);
            p.setBrush(Qt::NoBrush);
            // The first valid run is taken without a comparison, as best holds no real value yet.
            // After that the line goes across at the old best and then straight to the new one, so
            // it forms steps and never suggests values between two runs.
            if (!have_best || better(search.goal, point.goal, best)) {
                const QPointF at(x, a.py(point.goal));
                if (!have_best)
                    best_path.moveTo(at);
                else
                    best_path.lineTo(QPointF(x, a.py(best))), best_path.lineTo(at);
                best = point.goal;
                have_best = true;
            }
        }
    }
    // Carries the last best on to the final evaluation, so the line also shows how long the search
    // went without an improvement.
    if (have_best) {
        best_path.lineTo(QPointF(a.px(static_cast<double>(run.points.size())), a.py(best)));
        p.setPen(QPen(kSpeedColour, 2));
        p.drawPath(best_path);
    }
    set_font(p, 12);
    p.setPen(kBrokeColour);
    // Under the axis, right: the points sit low inside it.
    p.drawText(QRectF(plot.left(), plot.bottom() + 34, plot.width(), 20), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("x: broke a constraint"));
}

// The two options' ranges with every run drawn where it ran, coloured by
// its goal's value; runs that broke a constraint as crosses, the best ringed.
void goal_map(QPainter& p, const Search& search, const SearchRun& run, const QRectF& plot) {
    // Needs exactly the two bounds search_plot checks for, and the values of each point in the
    // same order. Since lo < hi holds for a bound, both axes have a width without further care.
    const SearchBound& bx = search.over[0];
    const SearchBound& by = search.over[1];
    const Axes a{plot, {bx.lo, bx.hi}, {by.lo, by.hi}};
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(plot);
    x_axis(p, a, QString::fromStdString(axis_label(bx.name)));
    y_axis(p, a, Side::Left, Qt::black, QString::fromStdString(axis_label(by.name)));
    // The first valid run sets both ends, so zero is not forced in as it is by range_of, and the
    // colours spread over the values actually reached.
    double lo = 0, hi = 0;
    bool any = false;
    for (const SearchPoint& point : run.points) {
        if (point.violation > 0 || !std::isfinite(point.goal)) continue;
        lo = any ? std::min(lo, point.goal) : point.goal;
        hi = any ? std::max(hi, point.goal) : point.goal;
        any = true;
    }
    // Keeps shade from dividing by zero when the valid runs share one value or there are none.
    if (hi - lo < 1e-12) hi = lo + 1e-12;
    // Yellow for the better end: the higher speed or turn, the lower cost.
    const auto shade = [&](double v) {
        // For a goal where lower is better the scale is turned round: with costs from 2 to 6, a
        // run at 3 has t = 0.25 and is coloured as 0.75.
        const double t = (v - lo) / (hi - lo);
        return goal_colour(goal_facts(search.goal).lower_is_better ? 1 - t : t);
    };
    for (const SearchPoint& point : run.points) {
        const QPointF at(a.px(point.values[0]), a.py(point.values[1]));
        if (point.violation > 0 || !std::isfinite(point.goal)) {
            p.setPen(QPen(kBrokeColour, 1.5));
            cross(p, at, 4);
        } else {
            p.setPen(QPen(Qt::black, 0.5));
            p.setBrush(shade(point.goal));
            p.drawEllipse(at, 6, 6);
            p.setBrush(Qt::NoBrush);
        }
    }
    // best is an index into run.points, and a negative one means that no run qualified. The ring
    // is wider than a dot, so the colour of the best run stays visible inside it.
    if (run.best >= 0) {
        const SearchPoint& best = run.points[static_cast<std::size_t>(run.best)];
        p.setPen(QPen(kBestColour, 2));
        p.drawEllipse(QPointF(a.px(best.values[0]), a.py(best.values[1])), 11, 11);
    }
    // The colour scale, on the right, with the goal's own ticks.
    if (!any) return;
    // The bar is painted one pixel row at a time from hi at the top down to lo. Since it uses
    // shade too, it matches the dots, and for the cost of transport its yellow end is at the
    // bottom. y_axis ignores the 0..1 given as the x range.
    const QRectF scale(plot.right() + 20, plot.top(), 16, plot.height());
    const Axes sa{scale, {0, 1}, {lo, hi}};
    for (int y = 0; y < static_cast<int>(scale.height()); ++y) {
        const double v = hi - (hi - lo) * y / scale.height();
        p.setPen(shade(v));
        p.drawLine(QPointF(scale.left(), scale.top() + y), QPointF(scale.right(), scale.top() + y));
    }
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(scale);
    y_axis(p, sa, Side::Right, Qt::black, goal_label(search.goal));
}

}  // namespace

QImage search_plot(const Search& search, const SearchRun& run) {
    // Only a search over two options can be drawn as a map. It doubles the image to 1400 pixels,
    // with the convergence on the left half and the map, its colour scale and their labels on the
    // right.
    const bool map = search.over.size() == 2;
    const int width = map ? 2 * kPanel : kPanel + 100;
    QImage image(width, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    convergence(p, search, run, QRectF(100, 40, kPanel - 160, kHeight - 110));
    if (map) goal_map(p, search, run, QRectF(kPanel + 100, 40, kPanel - 250, kHeight - 110));
    // The answer in both of the operator's units, whatever the goal.
    QString answer;
    if (run.best >= 0) {
        const LabResult& r = run.points[static_cast<std::size_t>(run.best)].result;
        answer = QStringLiteral("; the best runs %1 body lengths per cycle, %2 mm/s")
                     .arg(r.speed_body_lengths_per_cycle, 0, 'f', 3)
                     .arg(r.speed_mm_s, 0, 'f', 1);
    }
    title(p, QRectF(0, 10, width, 20),
          QStringLiteral("Gait search: best %1 against evaluation%2%3")
              .arg(QString::fromStdString(goal_name(search.goal)),
                   map ? QStringLiteral("; every evaluation over the two ranges") : QString(), answer));
    return image;
}

// The format has to be named because a buffer has no file suffix to take it from. The bytes come
// back in the type LabOutput::write takes.
QByteArray search_plot_png(const Search& search, const SearchRun& run) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    search_plot(search, run).save(&buffer, "PNG");
    return bytes;
}

QByteArray sweep_plot_png(const std::vector<std::string>& names, const std::vector<SweepRow>& rows) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    sweep_plot(names, rows).save(&buffer, "PNG");
    return bytes;
}

// Writes PNG whatever the file's suffix says. error must not be null, and it is set only on
// failure.
bool save_sweep_plot(const std::vector<std::string>& names, const std::vector<SweepRow>& rows,
                     const std::string& file, std::string* error) {
    if (!sweep_plot(names, rows).save(QString::fromStdString(file), "PNG")) {
        *error = "cannot write the plot " + file;
        return false;
    }
    return true;
}

QImage replay_plot(const ReplayResult& result) {
    constexpr int kSide = 640;
    QImage image(kSide + 160, kSide + 110, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // One millimetre is as long across as up: a square of the floor that
    // holds the whole path.
    Range x{0, 0}, y{0, 0};
    // The ranges start from the path's first point and not from zero, so a path far from the
    // origin still fills the picture.
    bool first = true;
    for (const ReplayPoint& q : result.path) {
        if (first) x = {q.centre.x, q.centre.x}, y = {q.centre.y, q.centre.y}, first = false;
        x.lo = std::min(x.lo, q.centre.x), x.hi = std::max(x.hi, q.centre.x);
        y.lo = std::min(y.lo, q.centre.y), y.hi = std::max(y.hi, q.centre.y);
    }
    // The longer side decides the scale for both axes and the tenth on top leaves a margin all
    // round. A path 400 mm across and 150 mm up gets a square of 440 mm. The lower limit of 100 mm
    // keeps a snake that hardly moved from looking as if it had travelled, and gives an empty path
    // a usable scale.
    const double span = std::max({x.hi - x.lo, y.hi - y.lo, 100.0}) * 1.1;
    const double cx = (x.lo + x.hi) / 2, cy = (y.lo + y.hi) / 2;
    Axes a{QRectF(100, 40, kSide, kSide), {cx - span / 2, cx + span / 2}, {cy - span / 2, cy + span / 2}};
    p.setPen(QColor(225, 225, 225));
    // The same limits and tick counts as in x_axis and y_axis, so each grid line meets a labelled
    // tick.
    for (const double v : nice_ticks(a.x.lo, a.x.hi, kMostXTicks))
        p.drawLine(QPointF(a.px(v), a.plot.top()), QPointF(a.px(v), a.plot.bottom()));
    for (const double v : nice_ticks(a.y.lo, a.y.hi, kMostYTicks))
        p.drawLine(QPointF(a.plot.left(), a.py(v)), QPointF(a.plot.right(), a.py(v)));
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(a.plot);
    x_axis(p, a, QStringLiteral("x (mm)"));
    y_axis(p, a, Side::Left, Qt::black, QStringLiteral("y (mm)"));
    // An empty path leaves the grid, the axes and the title. The marks' spacing below is the
    // second tick nice_ticks gives from 0: a replay of 30 s gets one every 5 s. Taking at least 1
    // s as the length guarantees that there is a second tick.
    if (!result.path.empty()) {
        QPainterPath path(QPointF(a.px(result.path.front().centre.x), a.py(result.path.front().centre.y)));
        for (const ReplayPoint& q : result.path) path.lineTo(a.px(q.centre.x), a.py(q.centre.y));
        p.setPen(QPen(kSpeedColour, 2));
        p.drawPath(path);
        // A mark at round times, about ten along the path, the first one the start.
        const double every = nice_ticks(0, std::max(result.duration_s, 1.0), 10).at(1);
        // Set before the font's metrics are taken, since time_marks measures its text boxes with
        // them.
        set_font(p, 11);
        std::vector<std::pair<double, QPointF>> drawn;
        for (const ReplayPoint& q : result.path)
            drawn.emplace_back(q.t_s, QPointF(a.px(q.centre.x), a.py(q.centre.y)));
        bool start = true;
        for (const TimeMark& mark : time_marks(drawn, every, QFontMetricsF(p.font()))) {
            p.setPen(Qt::black);
            p.setBrush(start ? QColor(Qt::white) : kTurnColour);
            p.drawEllipse(mark.at, 4, 4);
            if (!mark.text.isEmpty()) p.drawText(mark.box, Qt::AlignLeft | Qt::AlignVCenter, mark.text);
            start = false;
        }
    }
    title(p, QRectF(0, 10, image.width(), 20),
          QStringLiteral("Replayed: the body's centre on the floor, %1 mm net in %2 s")
              .arg(result.net_mm, 0, 'f', 0)
              .arg(result.duration_s, 0, 'f', 1));
    return image;
}

// Expects the path in order of time and in image pixels, because the gaps it keeps between labels
// are pixels. A mark goes on the first point that reaches each round time and is labelled with
// that time, not the point's own.
std::vector<TimeMark> time_marks(const std::vector<std::pair<double, QPointF>>& path, double every,
                                 const QFontMetricsF& metrics) {
    std::vector<TimeMark> marks;
    std::vector<QRectF> taken;
    double next = 0;
    for (const auto& [t, at] : path) {
        // The slack accepts a time that rounding left a hair short, such as 4.9999999999 for 5.
        if (t + 1e-9 < next) continue;
        TimeMark mark{at, QStringLiteral("%1 s").arg(tick_text(next)), {}};
        // Up and to the right of the mark, a little apart from it.
        mark.box = QRectF(at.x() + 7, at.y() - 5 - metrics.ascent(), metrics.horizontalAdvance(mark.text),
                          metrics.height());
        // Earlier labels win. A label that would touch one already placed, with 2 pixels to spare
        // on each side, is dropped, but its dot stays. Its box is not recorded, so it does not
        // push out later labels.
        const bool clear = std::none_of(taken.begin(), taken.end(), [&](const QRectF& r) {
            return r.intersects(mark.box.adjusted(-2, 0, 2, 0));
        });
        if (clear)
            taken.push_back(mark.box);
        else
            mark.text.clear();
        marks.push_back(mark);
        next += every;
    }
    return marks;
}

QByteArray replay_plot_png(const ReplayResult& result) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    replay_plot(result).save(&buffer, "PNG");
    return bytes;
}

}  // namespace snake::lab
