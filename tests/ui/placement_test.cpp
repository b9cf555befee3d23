// Where a companion window opens, as rectangles: on a small (1366x768) and a
// large (1920x1080) screen, with the main window at its designed place.
#include "ui/placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace snake::ui;

namespace {

std::string text(const QRect& r) {
    return std::to_string(r.x()) + ',' + std::to_string(r.y()) + ' ' + std::to_string(r.width()) + 'x' +
           std::to_string(r.height());
}

const QRect kSmall(0, 0, 1366, 768);
const QRect kLarge(0, 0, 1920, 1080);
// The main window's frame at its designed place, and its controls in three
// blocks: the command column, the channels, the log with the buttons below.
const QRect kMain(312, 122, 759, 611);
const std::vector<QRect> kMainControls = {{328, 160, 200, 530}, {560, 160, 150, 345}, {708, 184, 345, 540}};

PlacementRequest request(const QRect& screen, QSize wanted, QSize smallest = {},
                         std::vector<QRect> companions = {}) {
    PlacementRequest r;
    r.wanted = wanted;
    r.smallest = smallest;
    r.near = QPoint(kMain.right() + 1 + 8, kMain.top());
    r.available = screen;
    r.designed_windows = {kMain};
    r.designed = kMainControls;
    r.companions = std::move(companions);
    return r;
}

int covered(const QRect& window, const std::vector<QRect>& controls) {
    return int(std::count_if(controls.begin(), controls.end(),
                             [&](const QRect& c) { return c.intersects(window); }));
}

TEST(Placement, BesideTheDesignedWindowsAndTheOtherCompanionsWhereThereIsRoom) {
    const QRect robot(1079, 122, 841, 744);
    const struct {
        const char* name;
        PlacementRequest request;
        QRect expected;  // empty: only the rule's properties are checked
    } cases[] = {
        {"large: right of the main window, tops aligned",
         request(kLarge, {500, 400}, {300, 200}),
         {1079, 122, 500, 400}},
        {"large: narrowed to the room on the right", request(kLarge, {1124, 744}, {808, 594}), robot},
        {"large: a second companion beside the first, not on it",
         request(kLarge, {420, 480}, {200, 150}, {robot}),
         {}},
        {"small: the strip left of the main window, narrowed",
         request(kSmall, {420, 480}, {250, 200}),
         {0, 122, 304, 480}},
        {"small: below it when that is where it fits", request(kSmall, {900, 30}, {600, 30}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = place_window(c.request);
        EXPECT_TRUE(c.request.available.contains(placed)) << text(placed);
        EXPECT_FALSE(placed.intersects(kMain)) << text(placed);
        for (const QRect& companion : c.request.companions)
            EXPECT_FALSE(placed.intersects(companion)) << text(placed) << " on " << text(companion);
        EXPECT_GE(placed.width(), c.request.smallest.width());
        EXPECT_GE(placed.height(), c.request.smallest.height());
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(text(placed), text(c.expected));
        }
    }
}

TEST(Placement, NeverOverADesignedControlWhileThereIsRoomElsewhere) {
    // A screen that is all main window: the only room is between its
    // controls, and over the companion that fills the right.
    PlacementRequest in_between = request(kMain, {100, 60});
    const QRect placed = place_window(in_between);
    EXPECT_EQ(covered(placed, kMainControls), 0) << text(placed);
    EXPECT_TRUE(kMain.contains(placed));

    // The companions take the free room: a designed control still weighs more.
    PlacementRequest crowded = request(kLarge, {600, 500}, {}, {{1079, 0, 841, 1080}, {0, 0, 304, 1080}});
    crowded.companions.push_back({0, 741, 1920, 339});
    crowded.companions.push_back({0, 0, 1920, 114});
    const QRect over_companion = place_window(crowded);
    EXPECT_EQ(covered(over_companion, kMainControls), 0) << text(over_companion);
    EXPECT_TRUE(kLarge.contains(over_companion));
}

TEST(Placement, WindowsOpenedOverTheCompanionsHideAsLittleOfThemAsTheyCan) {
    // The large screen with the Robot view on the right: the pose window and
    // then the profile window find no free room of their size. Each goes over
    // the companions, never over a control, and not onto the same spot.
    const QRect robot(1079, 122, 841, 744);
    std::vector<QRect> open = {robot};
    const QSize sizes[][2] = {{{655, 531}, {655, 493}}, {{584, 667}, {584, 500}}};
    for (const auto& size : sizes) {
        const QRect placed = place_window(request(kLarge, size[0], size[1], open));
        SCOPED_TRACE(text(placed));
        EXPECT_EQ(covered(placed, kMainControls), 0);
        EXPECT_TRUE(kLarge.contains(placed));
        std::int64_t hidden = 0;
        for (const QRect& companion : open) {
            EXPECT_NE(placed.topLeft(), companion.topLeft());
            const QRect shared = placed.intersected(companion);
            hidden += std::int64_t(shared.width()) * shared.height();
        }
        // Piled onto the Robot view's corner it lay wholly on the others;
        // there is no room for less than about half here.
        EXPECT_LT(hidden, std::int64_t(placed.width()) * placed.height() * 3 / 4);
        open.push_back(placed);
    }
}

// The sine window on a 1366x768 screen: the main window at the left, the
// workbench in the rest, no free room. It goes over the workbench, and over
// the Robot view's status lines (line load, skipped ticks) only when no
// place over the workbench leaves them in view: a short window (four
// modules) leaves them whole, a tall one (nine) covers as little as it can.
TEST(Placement, OverACompanionItLeavesItsReadoutsInViewWhereItCan) {
    const QRect screen(0, 0, 1366, 768);
    const QRect main(0, 0, 752, 600);
    const QRect workbench(767, 0, 599, 768);
    const QRect status(1019, 296, 330, 160);
    const struct {
        const char* name;
        QSize size;
        bool status_clear;
    } cases[] = {{"four modules", QSize(414, 262), true}, {"nine modules", QSize(414, 422), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlacementRequest r;
        r.wanted = c.size;
        r.near = QPoint(400, 300);
        r.available = screen;
        r.designed_windows = {main};
        r.designed = {{24, 15, 370, 560}, {400, 32, 337, 481}, {393, 544, 306, 25}};
        r.companions = {workbench};
        r.readouts = {status};
        const QRect placed = place_window(r);
        EXPECT_EQ(covered(placed, r.designed), 0) << text(placed);
        EXPECT_TRUE(screen.contains(placed)) << text(placed);
        EXPECT_EQ(!placed.intersects(status), c.status_clear) << text(placed);
        if (!c.status_clear) {
            // The least of the status a window this tall can leave.
            const QRect shared = placed.intersected(status);
            EXPECT_LE(shared.height(), c.size.height() - (screen.height() - status.bottom() - 1))
                << text(placed);
        }
    }
}

TEST(Placement, WithNoRoomItCoversAsFewControlsAsItCanAndStaysOnTheScreen) {
    const struct {
        const char* name;
        PlacementRequest request;
        int most_covered;
    } cases[] = {
        // The Robot view on a small screen: no strip beside the main window
        // is wide enough; it covers two blocks, not all three.
        {"small screen, large window", request(kSmall, {1124, 744}, {808, 594}), 2},
        {"fixed size larger than the screen", request(kSmall, {2000, 1200}), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = place_window(c.request);
        EXPECT_LE(covered(placed, kMainControls), c.most_covered) << text(placed);
        EXPECT_TRUE(c.request.available.contains(placed.topLeft())) << "the title bar stays on the screen";
        if (c.request.smallest.isValid()) {
            EXPECT_TRUE(c.request.available.contains(placed)) << text(placed);
        }
    }
}

TEST(Placement, ARememberedPlaceIsBoundedByTheScreens) {
    const std::vector<QRect> screens = {kSmall, QRect(1366, 0, 1920, 1080)};
    const QSize smallest(300, 200);
    const struct {
        const char* name;
        QPoint corner;
        QSize size;
        QRect expected;
    } cases[] = {
        {"where it was left", {100, 50}, {400, 300}, {100, 50, 400, 300}},
        {"on the second screen", {2000, 500}, {400, 300}, {2000, 500, 400, 300}},
        {"partly off the right screen edge", {3100, 900}, {400, 300}, {2886, 780, 400, 300}},
        {"off every screen: onto the fallback", {9000, 9000}, {400, 300}, {966, 468, 400, 300}},
        {"larger than the screen that holds most of it", {0, 0}, {5000, 5000}, {1366, 0, 1920, 1080}},
        {"larger than its screen", {0, 0}, {1500, 900}, {0, 0, 1366, 768}},
        {"smaller than it may be", {10, 10}, {20, -5}, {10, 10, 300, 200}},
        {"numbers near the int limits",
         {2147483000, -2147483000},
         {2147483647, 2147483647},
         {0, 0, 1366, 768}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(restore_inside(c.corner, c.size, screens, kSmall, smallest)), text(c.expected));
    }
}

TEST(Placement, FreeRectanglesAreTheLargestThatTouchNoObstacle) {
    const QRect area(0, 0, 100, 100);
    const std::vector<QRect> free = free_rectangles(area, {{40, 40, 20, 20}});
    ASSERT_EQ(free.size(), 4u);
    for (const QRect& r : free) {
        EXPECT_TRUE(area.contains(r));
        EXPECT_FALSE(r.intersects(QRect(40, 40, 20, 20)));
        EXPECT_TRUE(r.width() == 100 || r.height() == 100) << text(r) << " is not the largest";
    }
    EXPECT_TRUE(free_rectangles(area, {area}).empty());
}

}  // namespace
