#pragma once
// The nine spots where the display stands: corners, edge middles and the centre of a screen's visible
// frame. Where a panel stands at each, and which spot a dropped panel is nearest to. The enumeration
// and its stored words live with the settings store (Prefs::hudAnchor).
#include <string>

#include "core/PrefsEnums.h"
#include "display/Geometry.h"

namespace murmelo {

int row(HUDAnchor a);     // 0 top band, 1 middle, 2 bottom
int column(HUDAnchor a);  // 0 left third, 1 middle, 2 right
HUDAnchor anchorAt(int row, int column);
HUDAnchor anchorFor(HUDPosition p);

// The measures the spots are built from; the self-test swaps in other values to prove it catches them.
struct AnchorRules {
    double margin = 24;             // from the left, right and top edges, and the bottom for the corners
    double bottomMiddleInset = 10;  // how far the bottom spot stands above the visible frame's bottom
};

// The bottom-left corner of a panel of `size` at this spot, rounded to whole points (halves away
// from zero). Not clamped: a panel larger than the frame stands partly outside it.
Point origin(HUDAnchor a, Size size, const Rect& frame, const AnchorRules& rules = {});

namespace HUDAnchors {
constexpr double bottomMiddleInset = 10;
// The spot whose band and third of `frame` hold `center`; a point on a line belongs to the column on
// its right, the middle row (upper line) or the bottom row (lower line).
HUDAnchor nearest(Point center, const Rect& frame);
// "hud-anchor": prints its lines and answers whether every check held.
bool selftest(const AnchorRules& rules = {});
}  // namespace HUDAnchors

}  // namespace murmelo
