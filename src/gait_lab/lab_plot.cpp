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
const QColor kSpeedColour(0, 90, 200);
const QColor kTurnColour(200, 90, 0);

struct Range {
    double lo = 0, hi = 1;
};

// Covers every value and zero, with a little room, and at least least_span:
// a turn of a hundredth of a degree is no turn and should look flat.
Range range_of(const std::vector<double>& v, double least_span) {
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
    const double pad = (r.hi - r.lo) * 0.08;
    return {r.lo - (r.lo < 0 ? pad : 0), r.hi + (r.hi > 0 ? pad : 0)};
}

constexpr double kLeastSpeedSpan = 0.1;  // body lengths per cycle
constexpr double kLeastTurnSpan = 2.0;   // degrees per cycle

// Ticks along the bottom are wider (their labels sit side by side).
constexpr int kMostXTicks = 7;
constexpr int kMostYTicks = 8;

QString tick_text(double v) { return QString::number(v, 'g', 6); }

}  // namespace

std::vector<double> nice_ticks(double lo, double hi, int at_most) {
    if (!(hi > lo) || !std::isfinite(lo) || !std::isfinite(hi) || at_most < 1) return {lo};
    const double rough = (hi - lo) / at_most;
    for (int e = static_cast<int>(std::floor(std::log10(rough))) - 1;; ++e) {
        for (const double m : {1.0, 2.0, 5.0}) {
            const double step = m * std::pow(10.0, e);
            // A hair of slack: a tick on the range's end belongs to it.
            const double first = std::ceil(lo / step - 1e-9), last = std::floor(hi / step + 1e-9);
            if (last - first + 1 > at_most) continue;
            std::vector<double> ticks;
            for (double k = first; k <= last; ++k) ticks.push_back(k == 0 ? 0.0 : k * step);
            return ticks;
        }
    }
}

std::string axis_label(const std::string& name) {
    const NumericRange* range = numeric_range(name);
    if (!range) return name;
    const std::string n = range->name;
    if (n == "forward" || n == "backward" || n == "sideways") return n + " friction (coefficient)";
    if (!*range->unit) return n + " (count)";
    return n + " (" + range->unit + ")";
}

QImage sweep_plot(const std::string& name, const std::vector<SweepRow>& rows) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plot(90, 40, kWidth - 180, kHeight - 110);

    std::vector<double> xs, speed, turn;
    for (const SweepRow& r : rows) {
        xs.push_back(r.value);
        speed.push_back(r.result.speed_body_lengths_per_cycle);
        turn.push_back(r.result.turn_deg_per_cycle);
    }
    Range xr{xs.empty() ? 0 : xs.front(), xs.empty() ? 1 : xs.back()};
    if (xr.hi - xr.lo < 1e-9) xr.hi = xr.lo + 1;
    const Range sr = range_of(speed, kLeastSpeedSpan), tr = range_of(turn, kLeastTurnSpan);
    const auto px = [&](double x) { return plot.left() + (x - xr.lo) / (xr.hi - xr.lo) * plot.width(); };
    const auto py = [&](double y, Range r) {
        return plot.bottom() - (y - r.lo) / (r.hi - r.lo) * plot.height();
    };

    // Frame, zero line and ticks on three axes.
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(plot);
    p.setPen(QPen(Qt::gray, 1, Qt::DashLine));
    p.drawLine(QPointF(plot.left(), py(0, sr)), QPointF(plot.right(), py(0, sr)));
    p.setPen(QPen(kTurnColour.lighter(160), 1, Qt::DashLine));
    p.drawLine(QPointF(plot.left(), py(0, tr)), QPointF(plot.right(), py(0, tr)));
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    for (const double x : nice_ticks(xr.lo, xr.hi, kMostXTicks)) {
        p.setPen(Qt::black);
        p.drawLine(QPointF(px(x), plot.bottom()), QPointF(px(x), plot.bottom() + 5));
        p.drawText(QRectF(px(x) - 40, plot.bottom() + 8, 80, 16), Qt::AlignCenter, tick_text(x));
    }
    for (const double s : nice_ticks(sr.lo, sr.hi, kMostYTicks)) {
        p.setPen(kSpeedColour);
        p.drawLine(QPointF(plot.left() - 5, py(s, sr)), QPointF(plot.left(), py(s, sr)));
        p.drawText(QRectF(plot.left() - 88, py(s, sr) - 8, 80, 16), Qt::AlignRight | Qt::AlignVCenter,
                   tick_text(s));
    }
    for (const double t : nice_ticks(tr.lo, tr.hi, kMostYTicks)) {
        p.setPen(kTurnColour);
        p.drawLine(QPointF(plot.right(), py(t, tr)), QPointF(plot.right() + 5, py(t, tr)));
        p.drawText(QRectF(plot.right() + 8, py(t, tr) - 8, 80, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   tick_text(t));
    }

    const auto curve = [&](const std::vector<double>& ys, Range r, const QColor& colour) {
        p.setPen(QPen(colour, 2));
        QPainterPath path;
        for (std::size_t i = 0; i < ys.size(); ++i) {
            const QPointF at(px(xs[i]), py(ys[i], r));
            if (i == 0)
                path.moveTo(at);
            else
                path.lineTo(at);
            p.setBrush(colour);
            p.drawEllipse(at, 3, 3);
            p.setBrush(Qt::NoBrush);
        }
        p.drawPath(path);
    };
    curve(speed, sr, kSpeedColour);
    curve(turn, tr, kTurnColour);

    // Axis labels.
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRectF(plot.left(), kHeight - 36, plot.width(), 20), Qt::AlignCenter,
               QString::fromStdString(axis_label(name)));
    p.drawText(QRectF(0, 10, kWidth, 20), Qt::AlignCenter,
               QStringLiteral("Gait lab: speed and turn against %1").arg(QString::fromStdString(name)));
    p.save();
    p.setPen(kSpeedColour);
    p.translate(18, plot.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-plot.height() / 2, -10, plot.height(), 20), Qt::AlignCenter,
               QStringLiteral("speed (body lengths per cycle)"));
    p.restore();
    p.save();
    p.setPen(kTurnColour);
    p.translate(kWidth - 14, plot.center().y());
    p.rotate(90);
    p.drawText(QRectF(-plot.height() / 2, -10, plot.height(), 20), Qt::AlignCenter,
               QStringLiteral("turn (degrees per cycle, clockwise)"));
    p.restore();
    return image;
}

QByteArray sweep_plot_png(const std::string& name, const std::vector<SweepRow>& rows) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    sweep_plot(name, rows).save(&buffer, "PNG");
    return bytes;
}

bool save_sweep_plot(const std::string& name, const std::vector<SweepRow>& rows, const std::string& file,
                     std::string* error) {
    if (!sweep_plot(name, rows).save(QString::fromStdString(file), "PNG")) {
        *error = "cannot write the plot " + file;
        return false;
    }
    return true;
}

}  // namespace snake::lab
