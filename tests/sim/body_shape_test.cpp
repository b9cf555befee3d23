// Where a body comes near itself: the shapes are drawn by hand, so the
// distances are known without the code under test.
#include "sim/body_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace snake::sim {
namespace {

TEST(BodyShape, TheClosestLinksThatAreNoNeighbours) {
    const struct {
        const char* name;
        std::vector<FloorPoint> body;
        double distance_mm;
        int first, second;
    } cases[] = {
        // Neighbours share a joint and never count: a straight body's
        // closest pair is a link and the one after its neighbour.
        {"straight", {{0, 0}, {-100, 0}, {-200, 0}, {-300, 0}}, 100, 0, 2},
        // A hairpin: the third link comes back beside the first, 30 mm off.
        {"hairpin", {{0, 0}, {-100, 0}, {-100, -30}, {0, -30}}, 30, 0, 2},
        // The fourth link crosses the first.
        {"crossing", {{0, 0}, {-100, 0}, {-100, -50}, {-50, -50}, {-50, 50}}, 0, 0, 3},
        // A link's end touches another's middle.
        {"touching", {{0, 0}, {-100, 0}, {-100, 100}, {-50, 100}, {-50, 0}}, 0, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ClosestLinks closest = closest_links(c.body);
        EXPECT_NEAR(closest.distance_mm, c.distance_mm, 1e-9);
        EXPECT_EQ(closest.first, c.first);
        EXPECT_EQ(closest.second, c.second);
    }
    // Two links have no pair that is not neighbours.
    const ClosestLinks none = closest_links({{0, 0}, {-100, 0}, {-100, -1}});
    EXPECT_EQ(none.first, -1);
    EXPECT_TRUE(std::isinf(none.distance_mm));
}

TEST(BodyShape, SegmentDistanceIsSymmetricAndZeroWhereTheyCross) {
    const FloorPoint a{0, 0}, b{10, 0}, c{5, -5}, d{5, 5}, e{20, 3}, f{30, 3};
    EXPECT_EQ(segment_distance(a, b, c, d), 0);
    EXPECT_NEAR(segment_distance(a, b, e, f), std::hypot(10, 3), 1e-12);  // end to end
    EXPECT_NEAR(segment_distance(e, f, a, b), segment_distance(a, b, e, f), 1e-12);
    EXPECT_NEAR(segment_distance(a, b, {3, 4}, {7, 4}), 4, 1e-12);  // parallel, above
}

}  // namespace
}  // namespace snake::sim
