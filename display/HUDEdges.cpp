/*
 * Counts which of the four edge bits are set, and picks the corner of a rect whose quadrant holds
 * a point.
 */
#include "display/HUDEdges.h"

#include <bit>

namespace murmelo {

int HUDEdges::memberCount() const { return std::popcount(rawValue & 15u); }

HUDEdges HUDEdges::corner(Point p, const Rect& r) {
    const HUDEdges h = p.x < midX(r) ? left() : right();
    const HUDEdges v = p.y < midY(r) ? bottom() : top();
    return h | v;
}

}  // namespace murmelo
