#include "sim/module_shape.h"

#include <cmath>
#include <mujoco/mujoco.h>
#include <numbers>

namespace snake::sim {

// The support point of the superellipse |u/a|^p + |v/b|^p = 1 toward (du, dv):
// with q = p / (p - 1), u = a sgn(du) |a du|^(q - 1) / (|a du|^q + |b dv|^q)^(1/p).
static std::array<double, 2> superellipse_support(double a, double b, double p, double du, double dv) {
    const double q = p / (p - 1);
    const double su = std::abs(a * du), sv = std::abs(b * dv);
    const double sum = std::pow(su, q) + std::pow(sv, q);
    if (!(sum > 0)) return {0, 0};
    const double k = std::pow(sum, -1 / p);
    return {std::copysign(a * std::pow(su, q - 1) * k, du), std::copysign(b * std::pow(sv, q - 1) * k, dv)};
}

// The shape is (|y/b|^n + |z/c|^n)^(m/n) + |x/a|^m = 1: each cross-section a
// superellipse of exponent n scaled by s, s^m + |x/a|^m = 1 along. Toward d
// the best point of a section of scale s lies at s times the unit section's
// support point, reaching s h with h that section's support value; the best
// (x, s) is then the support point of the profile toward (d_x, h).
std::array<double, 3> module_support(const std::array<double, 3>& half,
                                     const std::array<double, 3>& direction) {
    constexpr double n = kSectionRoundness, m = kModuleRoundness;
    const std::array<double, 2> across =
        superellipse_support(half[1], half[2], n, direction[1], direction[2]);
    const double reach = across[0] * direction[1] + across[1] * direction[2];
    const std::array<double, 2> along = superellipse_support(half[0], 1.0, m, direction[0], reach);
    if (!(reach > 0)) return {along[0], 0, 0};
    return {along[0], along[1] * across[0], along[1] * across[1]};
}

double module_section_perimeter(double width, double height) {
    // Along the curve y = b sgn(cos t) |cos t|^(2/p), z = c sgn(sin t) |sin t|^(2/p).
    constexpr int kSteps = 4000;
    const double b = width / 2, c = height / 2;
    const auto at = [&](double t) {
        constexpr double e = 2 / kSectionRoundness;
        return std::array<double, 2>{b * std::copysign(std::pow(std::abs(std::cos(t)), e), std::cos(t)),
                                     c * std::copysign(std::pow(std::abs(std::sin(t)), e), std::sin(t))};
    };
    double length = 0;
    std::array<double, 2> last = at(0);
    for (int k = 1; k <= kSteps; ++k) {
        const std::array<double, 2> next = at(2 * std::numbers::pi * k / kSteps);
        length += std::hypot(next[0] - last[0], next[1] - last[1]);
        last = next;
    }
    return length;
}

int plane_module_collision(const mjModel* model, const mjData* data, mjContact* contact, int plane, int box,
                           mjtNum margin) {
    const mjtNum* plane_at = data->geom_xpos + 3 * plane;
    const mjtNum* plane_rot = data->geom_xmat + 9 * plane;
    const double normal[3] = {plane_rot[2], plane_rot[5], plane_rot[8]};
    const mjtNum* at = data->geom_xpos + 3 * box;
    const mjtNum* rot = data->geom_xmat + 9 * box;
    const mjtNum* size = model->geom_size + 3 * box;
    // Down the plane's normal, in the box's frame.
    std::array<double, 3> down{};
    for (int i = 0; i < 3; ++i)
        down[i] = -(rot[i] * normal[0] + rot[3 + i] * normal[1] + rot[6 + i] * normal[2]);
    const std::array<double, 3> lowest = module_support({size[0], size[1], size[2]}, down);
    double point[3];
    for (int i = 0; i < 3; ++i)
        point[i] = at[i] + rot[3 * i] * lowest[0] + rot[3 * i + 1] * lowest[1] + rot[3 * i + 2] * lowest[2];
    const double distance = normal[0] * (point[0] - plane_at[0]) + normal[1] * (point[1] - plane_at[1]) +
                            normal[2] * (point[2] - plane_at[2]);
    if (distance > margin) return 0;
    contact->dist = distance;
    for (int i = 0; i < 3; ++i) contact->pos[i] = point[i] - normal[i] * distance / 2;
    // The normal, then two tangents square to it and to each other.
    double tangent[3] = {plane_rot[0], plane_rot[3], plane_rot[6]};
    double binormal[3] = {normal[1] * tangent[2] - normal[2] * tangent[1],
                          normal[2] * tangent[0] - normal[0] * tangent[2],
                          normal[0] * tangent[1] - normal[1] * tangent[0]};
    for (int i = 0; i < 3; ++i) {
        contact->frame[i] = normal[i];
        contact->frame[3 + i] = tangent[i];
        contact->frame[6 + i] = binormal[i];
    }
    return 1;
}

}  // namespace snake::sim
