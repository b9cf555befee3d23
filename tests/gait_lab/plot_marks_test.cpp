// The replay plot's time marks, laid out with the fonts a plot is drawn in.
#include "gait_lab/lab_plot.h"

#include <QFont>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace snake::lab {
namespace {

// The replay plot's time marks: one at every round time, its text beside it
// unless that would overlap an earlier text, as on a slow stretch ("4 s"
// on "4.5 s"); on a fast one every mark is labelled.
TEST(LabPlot, TimeMarksNeverOverlapTheirTexts) {
    QFont font;
    font.setPixelSize(11);
    const QFontMetricsF metrics(font);
    const struct {
        const char* name;
        double pixels_per_s;  // how fast the path runs across the plot
        bool all_labelled;
    } cases[] = {{"fast", 200, true}, {"slow", 8, false}, {"standing", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<double, QPointF>> path;
        for (int i = 0; i <= 100; ++i)
            path.emplace_back(i * 0.1, QPointF(100 + c.pixels_per_s * i * 0.1, 300));
        const std::vector<TimeMark> marks = time_marks(path, 0.5, metrics);
        ASSERT_EQ(marks.size(), 21u) << "a mark every half second over ten seconds";
        EXPECT_EQ(marks.front().text, QStringLiteral("0 s"));
        int labelled = 0;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            if (marks[i].text.isEmpty()) continue;
            ++labelled;
            for (std::size_t j = 0; j < i; ++j) {
                if (marks[j].text.isEmpty()) continue;
                EXPECT_FALSE(marks[i].box.intersects(marks[j].box))
                    << marks[i].text.toStdString() << " on " << marks[j].text.toStdString();
            }
        }
        EXPECT_EQ(labelled == 21, c.all_labelled) << labelled;
    }
}

}  // namespace
}  // namespace snake::lab
