#include "ui/placement.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>

namespace snake::ui {

namespace {

std::int64_t area_of(const QRect& r) { return std::int64_t(r.width()) * r.height(); }

std::int64_t distance2(const QPoint& a, const QPoint& b) {
    const std::int64_t dx = a.x() - b.x(), dy = a.y() - b.y();
    return dx * dx + dy * dy;
}

// The smallest size the request allows, never larger than the wanted one.
QSize smallest_of(const PlacementRequest& request) {
    return request.smallest.isValid() ? request.smallest.boundedTo(request.wanted) : request.wanted;
}

// Start positions of a window of `length` along one axis of `room`, as near
// `wanted` as the room lets it; the start of the room when it is too short.
int along(int wanted, int length, int room_start, int room_length) {
    return length >= room_length ? room_start
                                 : std::clamp(wanted, room_start, room_start + room_length - length);
}

// The best place inside one of `free`: the wanted size where it fits, else
// the largest, then the nearest to the wanted corner.
std::optional<QRect> best_in(const std::vector<QRect>& free, const PlacementRequest& request) {
    const QSize least = smallest_of(request);
    std::optional<QRect> best;
    std::tuple<bool, std::int64_t, std::int64_t> best_rank{};
    for (const QRect& room : free) {
        if (room.width() < least.width() || room.height() < least.height()) continue;
        const QSize size = request.wanted.boundedTo(room.size());
        const QRect candidate(QPoint(along(request.near.x(), size.width(), room.x(), room.width()),
                                     along(request.near.y(), size.height(), room.y(), room.height())),
                              size);
        // Larger is better, nearer is better: ranks compare as "smaller wins".
        const std::tuple<bool, std::int64_t, std::int64_t> rank{size != request.wanted, -area_of(candidate),
                                                                distance2(candidate.topLeft(), request.near)};
        if (!best || rank < best_rank) {
            best = candidate;
            best_rank = rank;
        }
    }
    return best;
}

std::vector<QRect> grown(const std::vector<QRect>& rects, int gap) {
    std::vector<QRect> out;
    out.reserve(rects.size());
    for (const QRect& r : rects) out.push_back(r.adjusted(-gap, -gap, gap, gap));
    return out;
}

// No free room: the place that covers the fewest designed controls, then the
// least of them, of the companions' readouts and of the companions, then the
// nearest. Tried at the wanted
// size (within the screen) and at the smallest.
QRect least_covering(const PlacementRequest& request) {
    const QRect& room = request.available;
    std::vector<QSize> sizes = {request.wanted.boundedTo(room.size()).expandedTo(smallest_of(request))};
    if (smallest_of(request) != sizes.front()) sizes.push_back(smallest_of(request));
    QRect best;
    std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t> best_rank{};
    bool found = false;
    for (const QSize& size : sizes) {
        std::vector<int> xs = {request.near.x(), room.left(), room.right() + 1 - size.width()};
        std::vector<int> ys = {request.near.y(), room.top(), room.bottom() + 1 - size.height()};
        // Beside each control, companion and readout, on every side.
        for (const std::vector<QRect>* edges : {&request.designed, &request.companions, &request.readouts})
            for (const QRect& d : *edges) {
                xs.insert(xs.end(), {d.left() - request.gap - size.width(), d.right() + 1 + request.gap});
                ys.insert(ys.end(), {d.top() - request.gap - size.height(), d.bottom() + 1 + request.gap});
            }
        for (int& x : xs) x = along(x, size.width(), room.x(), room.width());
        for (int& y : ys) y = along(y, size.height(), room.y(), room.height());
        for (int x : xs) {
            for (int y : ys) {
                const QRect candidate(QPoint(x, y), size);
                const auto covered = std::count_if(request.designed.begin(), request.designed.end(),
                                                   [&](const QRect& d) { return candidate.intersects(d); });
                const auto overlap = [&](const std::vector<QRect>& rects) {
                    std::int64_t area = 0;
                    for (const QRect& r : rects) area += area_of(candidate.intersected(r));
                    return area;
                };
                const std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t> rank{
                    covered, overlap(request.designed), overlap(request.readouts),
                    overlap(request.companions), distance2(candidate.topLeft(), request.near)};
                if (!found || rank < best_rank) {
                    best = candidate;
                    best_rank = rank;
                    found = true;
                }
            }
        }
    }
    return best;
}

}  // namespace

std::vector<QRect> free_rectangles(const QRect& area, const std::vector<QRect>& obstacles) {
    std::vector<QRect> free = {area};
    for (const QRect& o : obstacles) {
        std::vector<QRect> next;
        for (const QRect& f : free) {
            if (!f.intersects(o)) {
                next.push_back(f);
                continue;
            }
            if (o.left() > f.left()) next.emplace_back(f.topLeft(), QPoint(o.left() - 1, f.bottom()));
            if (o.right() < f.right()) next.emplace_back(QPoint(o.right() + 1, f.top()), f.bottomRight());
            if (o.top() > f.top()) next.emplace_back(f.topLeft(), QPoint(f.right(), o.top() - 1));
            if (o.bottom() < f.bottom()) next.emplace_back(QPoint(f.left(), o.bottom() + 1), f.bottomRight());
        }
        // Only the largest: a rectangle inside another adds nothing.
        free.clear();
        for (size_t i = 0; i < next.size(); ++i) {
            bool inside = false;
            for (size_t j = 0; j < next.size() && !inside; ++j)
                inside = j != i && next[j].contains(next[i]) && (next[j] != next[i] || j < i);
            if (!inside) free.push_back(next[i]);
        }
    }
    return free;
}

QRect place_window(const PlacementRequest& request) {
    const std::vector<QRect> designed_controls = grown(request.designed, request.gap);
    const std::vector<QRect> companions = grown(request.companions, request.gap);
    std::vector<QRect> windows = grown(request.designed_windows, request.gap);
    windows.insert(windows.end(), companions.begin(), companions.end());
    std::vector<QRect> controls = designed_controls;
    controls.insert(controls.end(), companions.begin(), companions.end());
    // Beside the designed windows and the companions; else over a designed
    // window's empty part.
    for (const std::vector<QRect>* obstacles :
         std::initializer_list<const std::vector<QRect>*>{&windows, &controls})
        if (const std::optional<QRect> place =
                best_in(free_rectangles(request.available, *obstacles), request))
            return *place;
    // Else over the companions, never a designed control, where it hides
    // least of them, so that windows opened one after another do not pile
    // up on one spot; with no such place, over as few controls as it can.
    const QRect least = least_covering(request);
    const bool covers_control = std::any_of(request.designed.begin(), request.designed.end(),
                                            [&least](const QRect& c) { return c.intersects(least); });
    if (covers_control)
        if (const std::optional<QRect> place =
                best_in(free_rectangles(request.available, designed_controls), request))
            return *place;
    return least;
}

QRect restore_inside(QPoint corner, QSize size, const std::vector<QRect>& screens, const QRect& fallback,
                     const QSize& smallest) {
    constexpr int kFar = 1 << 20;  // beyond any screen, far from overflowing
    corner = QPoint(std::clamp(corner.x(), -kFar, kFar), std::clamp(corner.y(), -kFar, kFar));
    size = QSize(std::clamp(size.width(), 1, kFar), std::clamp(size.height(), 1, kFar));
    const QRect saved(corner, size);
    QRect screen = fallback;
    std::int64_t most = 0;
    for (const QRect& s : screens) {
        const std::int64_t shared = area_of(s.intersected(saved));
        if (shared > most) {
            most = shared;
            screen = s;
        }
    }
    const QSize bounded =
        size.boundedTo(screen.size()).expandedTo(smallest.isValid() ? smallest : QSize(1, 1));
    return {QPoint(along(corner.x(), bounded.width(), screen.x(), screen.width()),
                   along(corner.y(), bounded.height(), screen.y(), screen.height())),
            bounded};
}

QRect workbench_beside(const QRect& main, const QRect& available, int gap) {
    const int right_start = main.right() + 1 + gap;
    const int right = available.right() + 1 - right_start;
    const int left = main.left() - gap - available.left();
    if (std::max(left, right) < kLeastWorkbenchWidth) return available;
    if (right >= left) return {right_start, available.top(), right, available.height()};
    return {available.left(), available.top(), left, available.height()};
}

}  // namespace snake::ui
