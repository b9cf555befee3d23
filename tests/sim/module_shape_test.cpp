#include "sim/module_shape.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

namespace snake::sim {
namespace {

// The shape's own equation: 1 on its surface.
double surface(const std::array<double, 3>& half, const std::array<double, 3>& p) {
    const double across = std::pow(std::pow(std::abs(p[1] / half[1]), kSectionRoundness) +
                                       std::pow(std::abs(p[2] / half[2]), kSectionRoundness),
                                   kModuleRoundness / kSectionRoundness);
    return across + std::pow(std::abs(p[0] / half[0]), kModuleRoundness);
}

// The farthest point toward a direction is on the surface, and no point of
// the surface (sampled finely) reaches further: the floor meets a link
// where it really is lowest, however it is turned.
TEST(ModuleShape, TheSupportPointIsTheSurfacesFarthestTowardTheDirection) {
    const std::array<double, 3> half{0.05, 0.025, 0.02};
    const std::array<double, 3> directions[] = {
        {0, 0, -1}, {0, 0, 1},     {1, 0, 0},     {0, -1, 0},     {0.3, 0.2, -1},
        {-1, 1, 1}, {0.01, 0, -1}, {2, -0.5, -3}, {0, 0.7, -0.7}, {1e-9, 1e-9, -1},
    };
    for (const auto& d : directions) {
        SCOPED_TRACE(testing::Message() << "toward " << d[0] << ' ' << d[1] << ' ' << d[2]);
        const std::array<double, 3> p = module_support(half, d);
        EXPECT_NEAR(surface(half, p), 1.0, 1e-9);
        const double reach = p[0] * d[0] + p[1] * d[1] + p[2] * d[2];
        // The surface as a grid of sections: s^m + |u|^m = 1 along, each
        // section a superellipse of scale s.
        double best = -1e9;
        constexpr int kAlong = 400, kAround = 400;
        for (int i = 0; i <= kAlong; ++i) {
            const double u = -1 + 2.0 * i / kAlong;
            const double s = std::pow(1 - std::pow(std::abs(u), kModuleRoundness), 1 / kModuleRoundness);
            for (int k = 0; k < kAround; ++k) {
                const double t = 2 * std::numbers::pi * k / kAround, e = 2 / kSectionRoundness;
                const double y = half[1] * s * std::copysign(std::pow(std::abs(std::cos(t)), e), std::cos(t));
                const double z = half[2] * s * std::copysign(std::pow(std::abs(std::sin(t)), e), std::sin(t));
                best = std::max(best, half[0] * u * d[0] + y * d[1] + z * d[2]);
            }
        }
        EXPECT_GE(reach, best - 1e-12);
        EXPECT_LT(reach - best, 2e-4 * std::hypot(d[0], d[1], d[2]));  // the grid's own coarseness
    }
    EXPECT_EQ(module_support(half, {0, 0, 0}), (std::array<double, 3>{0, 0, 0}));
}

// A link rests on the middle of its underside and rolls over its sides: the
// section is a rounded box, between the circle and the square around it.
TEST(ModuleShape, TheSectionIsARoundedBox) {
    const std::array<double, 3> half{0.05, 0.025, 0.025};
    const std::array<double, 3> bottom = module_support(half, {0, 0, -1});
    EXPECT_NEAR(bottom[2], -0.025, 1e-12);
    EXPECT_NEAR(bottom[0], 0, 1e-12);
    const double square = module_section_perimeter(50, 50);
    EXPECT_GT(square, std::numbers::pi * 50);
    EXPECT_LT(square, 4 * 50);
    const double flat = module_section_perimeter(60, 20);
    EXPECT_GT(flat, 2 * 60);  // more than the width there and back
    EXPECT_LT(flat, 2 * (60 + 20));
}

}  // namespace
}  // namespace snake::sim
