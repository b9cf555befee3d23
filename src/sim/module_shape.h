#pragma once
// A module as the floor meets it: the rounded box inside its box, the
// superellipsoid |x/a|^p + |y/b|^p + |z/c|^p = 1 of half the module's length,
// width and height. Round enough that a link rocks over the floor and turns
// on the spot it stands on, as a real module's shell does, where a sharp box
// would stand on its corners and drag them; square enough that a straight
// body does not roll away on its side, where an ellipsoid would.
//
// MuJoCo meets the floor with this shape where a link's box lies on it: the
// plane-box collider of every model in the process is this one (only the
// twin makes models), one contact at the shape's lowest point.
#include <array>

struct mjModel_;
struct mjData_;
struct mjContact_;

namespace snake::sim {

inline constexpr double kModuleRoundness = 4;   // m: along the length; 2 an ellipse, a box as it grows
inline constexpr double kSectionRoundness = 6;  // n: across

// The shape's farthest point toward direction (need not be of unit length),
// in the shape's frame; half holds its half-length, half-width and
// half-height. The centre for a zero direction.
std::array<double, 3> module_support(const std::array<double, 3>& half,
                                     const std::array<double, 3>& direction);

// The perimeter of the shape's cross-section for a module of this width
// and height (any unit): what it rolls over in one turn about its axis.
double module_section_perimeter(double width, double height);

// MuJoCo's collider for a plane and a box, meeting the box's rounded shape
// instead (mjfCollision's signature).
int plane_module_collision(const mjModel_* model, const mjData_* data, mjContact_* contact, int plane,
                           int box, double margin);

}  // namespace snake::sim
