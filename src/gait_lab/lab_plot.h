#pragma once
// The sweep as a picture: speed (body lengths per cycle) and turn (degrees
// per cycle) against the swept value, each on its own labelled axis, or a
// grid's speed as a line for each value of its second sweep; and the
// search's. Drawn
// with QPainter on a QImage: needs a QGuiApplication, no display.
#include "gait_lab/lab_replay.h"
#include "gait_lab/lab_run.h"
#include "gait_lab/lab_search.h"

#include <QByteArray>
#include <QFontMetricsF>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <string>
#include <vector>

namespace snake::lab {

// One sweep: speed and turn against its value. Two (a grid): speed against
// the first sweep's value, a line for each value of the second, coloured
// from its first value to its last. Lines rather than a heat map: the
// speed reads off an axis, the second sweep of a grid is often a handful
// of values (a map of three rows shows little), and the one-sweep picture
// keeps its axes. More than two sweeps are not drawn (the options refuse
// --plot for them).
QImage sweep_plot(const std::vector<std::string>& names, const std::vector<SweepRow>& rows);
// The picture as PNG bytes.
QByteArray sweep_plot_png(const std::vector<std::string>& names, const std::vector<SweepRow>& rows);
// False with *error when the file cannot be written.
bool save_sweep_plot(const std::vector<std::string>& names, const std::vector<SweepRow>& rows,
                     const std::string& file, std::string* error);

// The search as a picture: the goal's best value so far against the
// evaluation, the global stage told from the polish; for two options also
// every evaluation where it ran over their ranges, coloured by the goal's
// value, those that broke a constraint crossed and the best ringed. The
// runs are drawn as marks, not interpolated: the search crowds them where
// it found good gaits, and a constraint's edge is a jump no interpolation
// between points on either side of it shows.
QImage search_plot(const Search& search, const SearchRun& run);
QByteArray search_plot_png(const Search& search, const SearchRun& run);

// A replay's path: the body's centre on the floor, to scale, with marks at
// round times.
QImage replay_plot(const ReplayResult& result);
QByteArray replay_plot_png(const ReplayResult& result);

// The marks at round times along a drawn path: every mark's point, and the
// time text beside it where that text overlaps no text before it (a slow
// stretch of path would pile them up).
struct TimeMark {
    QPointF at;
    QString text;  // empty: the mark without its text
    QRectF box;    // where the text goes
};
std::vector<TimeMark> time_marks(const std::vector<std::pair<double, QPointF>>& path, double every,
                                 const QFontMetricsF& metrics);

// Where an axis from lo to hi has its ticks: the multiples inside it of the
// smallest step of 1, 2 or 5 times a power of ten that gives no more than
// at_most of them. One tick at lo for an empty range.
std::vector<double> nice_ticks(double lo, double hi, int at_most);
// The swept option with its unit, for the x axis: "amplitude (degrees)".
std::string axis_label(const std::string& name);

}  // namespace snake::lab
