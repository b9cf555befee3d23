#pragma once
// Where a planar body comes near itself: the links are the segments between
// consecutive points of the body (head's front end, joints, tail's end), and
// two links that do not share a joint must stay a module's width apart, or
// the real modules would have to pass through each other.
#include "sim/snake_twin.h"

#include <vector>

namespace snake::sim {

struct ClosestLinks {
    double distance_mm = 0;  // between the two links' centre lines
    int first = -1;          // the links, head first (link 0 is the head); -1: no such pair
    int second = -1;
};

// The closest pair of links that are not neighbours (a chain of fewer than
// three links has none: first is -1 and the distance infinite).
ClosestLinks closest_links(const std::vector<FloorPoint>& body);

// The shortest distance between the segments a-b and c-d (0 where they cross).
double segment_distance(FloorPoint a, FloorPoint b, FloorPoint c, FloorPoint d);

}  // namespace snake::sim
