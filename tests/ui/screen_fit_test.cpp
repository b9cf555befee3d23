// Keeping windows on the screen, as rectangles: the console's designed
// windows and the Robot view on laptop, desktop and large screens, with task
// bars and panels that take a side of the screen away.
#include "ui/screen_fit.h"

#include <gtest/gtest.h>

using namespace snake::ui;

namespace {

// Outer rectangles as designed: the main window, and the sine window with
// nine rows, its tallest.
const QRect kMain(312, 122, 759, 611);
const QRect kSine(784, 377, 421, 401);
// The Robot view's preferred and least outer sizes.
const QSize kView(1128, 774);
const QSize kViewLeast(808, 594);

const QRect kLaptop(0, 0, 1366, 728);           // 1366x768, task bar of 40 at the bottom
const QRect kDesktop(0, 0, 1920, 1040);         // 1920x1080, task bar of 40 at the bottom
const QRect kLarge(64, 0, 2496, 1440);          // 2560x1440, task bar of 64 on the left
const QRect kTopPanel(0, 27, 1920, 1053);       // 1920x1080, panel of 27 at the top
const QRect kSecondScreen(1920, 0, 1366, 728);  // a laptop screen right of a 1920 one
const QRect kNetbook(0, 0, 1024, 576);          // 1024x600, task bar of 24

std::string text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

TEST(FitInto, MovesJustEnoughAndResizesOnlyWhatMayBeResized) {
    const struct {
        const char* name;
        QRect window, available;
        QSize smallest;  // invalid: the window keeps its size
        QRect expected;
    } cases[] = {
        {"main window fits a desktop", kMain, kDesktop, {}, kMain},
        {"main window fits beside a left task bar", kMain, kLarge, {}, kMain},
        {"main window rises above a laptop's task bar", kMain, kLaptop, {}, {312, 117, 759, 611}},
        {"sine window rises above a laptop's task bar", kSine, kLaptop, {}, {784, 327, 421, 401}},
        {"sine window fits a desktop", kSine, kDesktop, {}, kSine},
        {"a window under a top panel comes down", {100, 10, 400, 300}, kTopPanel, {}, {100, 27, 400, 300}},
        {"a window left of a task bar comes right", {20, 50, 400, 300}, kLarge, {}, {64, 50, 400, 300}},
        {"a window on the other screen comes in from the left",
         kMain,
         kSecondScreen,
         {},
         {1920, 117, 759, 611}},
        {"a window wider and taller than a netbook keeps its corner on it",
         kMain,
         kNetbook,
         {},
         {265, 0, 759, 611}},
        {"a window larger than the area in both ways: top left",
         {500, 400, 1500, 900},
         kLaptop,
         {},
         {0, 0, 1500, 900}},
        {"a resizable window that fits keeps its size",
         {1083, 122, 1128, 774},
         kDesktop,
         kViewLeast,
         {792, 122, 1128, 774}},
        {"a resizable window shrinks to the area's height",
         {1083, 122, 1128, 774},
         kLaptop,
         kViewLeast,
         {238, 0, 1128, 728}},
        {"a resizable window shrinks no further than its least size",
         {300, 300, 1128, 774},
         QRect(0, 0, 640, 480),
         kViewLeast,
         {0, 0, 808, 594}},
        {"a resizable window never grows", {10, 10, 300, 200}, kDesktop, kViewLeast, {10, 10, 300, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect fitted = fit_into(c.window, c.available, c.smallest);
        EXPECT_EQ(text(fitted), text(c.expected));
        if (c.expected.width() <= c.available.width() && c.expected.height() <= c.available.height()) {
            EXPECT_TRUE(c.available.contains(fitted)) << "within " << text(c.available);
        }
    }
}

TEST(PlaceBeside, TheConsoleWhereThereIsRoomElseWhereItFits) {
    constexpr int kGap = 12;
    const struct {
        const char* name;
        QRect anchor, available;
        QRect expected;
    } cases[] = {
        {"a large screen has room on the right at full size", kMain, kLarge, {1083, 122, 1128, 774}},
        {"a desktop has room on the right, narrower", kMain, kDesktop, {1083, 122, 837, 774}},
        {"a console on the right of a desktop: to its left",
         {1100, 100, 759, 611},
         kDesktop,
         {0, 100, 1088, 774}},
        {"no room on either side of a laptop: over the console, as high as the area",
         kMain,
         kLaptop,
         {238, 0, 1128, 728}},
        {"no room on the other screen either: inside that screen",
         {2000, 60, 759, 611},
         kSecondScreen,
         {2158, 0, 1128, 728}},
        {"as much room on both sides: the right one",
         {1000, 100, 500, 400},
         QRect(0, 0, 2500, 1000),
         {1512, 100, 988, 774}},
        {"a console low on a desktop: the view rises to fit",
         {312, 600, 759, 400},
         kDesktop,
         {1083, 266, 837, 774}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = place_beside(c.anchor, kView, kViewLeast, c.available, kGap);
        EXPECT_EQ(text(placed), text(c.expected));
        EXPECT_TRUE(c.available.contains(placed));
        EXPECT_GE(placed.width(), kViewLeast.width());
    }
}

}  // namespace
