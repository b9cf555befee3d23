/*
 * Finds the two links of a chain of floor points that come closest to each other. closest_links
 * compares pairs through segment_distance, which gives 0 for crossing links and otherwise the
 * smallest distance from an end of one link to the other link.
 */
#include "sim/body_shape.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace snake::sim {

namespace {

double cross(FloorPoint o, FloorPoint a, FloorPoint b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

double point_segment(FloorPoint p, FloorPoint a, FloorPoint b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    // A segment of zero length would divide by zero; t = 0 measures to a instead.
    double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

double segment_distance(FloorPoint a, FloorPoint b, FloorPoint c, FloorPoint d) {
    // Proper crossing: each segment's ends lie on either side of the other.
    const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return 0;
    return std::min(
        {point_segment(a, c, d), point_segment(b, c, d), point_segment(c, a, b), point_segment(d, a, b)});
}

ClosestLinks closest_links(const std::vector<FloorPoint>& body) {
    ClosestLinks closest;
    closest.distance_mm = std::numeric_limits<double>::infinity();
    // Fewer than four points give no pair to compare, and the distance stays infinite.
    const int links = static_cast<int>(body.size()) - 1;
    // Neighbouring links share a point and would always be 0 apart, so j starts at i + 2.
    for (int i = 0; i < links; ++i)
        for (int j = i + 2; j < links; ++j) {
            const auto at = [&](int k) { return body[static_cast<std::size_t>(k)]; };
            const double d = segment_distance(at(i), at(i + 1), at(j), at(j + 1));
            if (d < closest.distance_mm) closest = {d, i, j};
        }
    return closest;
}

}  // namespace snake::sim
