#pragma once
// Which sides of the panel a resize pulls: one edge, or a corner (one horizontal and one vertical).
#include <cstdint>

#include "display/Geometry.h"

namespace murmelo {

struct HUDEdges {
    uint64_t rawValue = 0;

    static constexpr uint64_t leftBit = 1, rightBit = 2, topBit = 4, bottomBit = 8;
    static constexpr HUDEdges left() { return {leftBit}; }
    static constexpr HUDEdges right() { return {rightBit}; }
    static constexpr HUDEdges top() { return {topBit}; }
    static constexpr HUDEdges bottom() { return {bottomBit}; }

    constexpr bool contains(HUDEdges o) const { return (rawValue & o.rawValue) == o.rawValue && o.rawValue; }
    constexpr HUDEdges operator|(HUDEdges o) const { return {rawValue | o.rawValue}; }
    constexpr bool operator==(const HUDEdges&) const = default;
    int memberCount() const;

    // The corner of `rect` nearest to `p` (same coordinates, y up); a point on a middle line counts as
    // right or top.
    static HUDEdges corner(Point p, const Rect& rect);
};

}  // namespace murmelo
