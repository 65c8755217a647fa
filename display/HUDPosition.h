#pragma once
// The three caption positions offered in the settings, and where a panel stands at each.
#include <string>

#include "core/PrefsEnums.h"
#include "display/Geometry.h"

namespace murmelo {

std::string title(HUDPosition p);
std::string detail(HUDPosition p);
// The bottom-left corner of a panel of `size` centred across `frame` at this position. No rounding
// and no clamping: the matching anchor spot rounds, and the two agree whenever no rounding is needed.
// `bottomInset` is the bottom spot's lift (HUDAnchors::bottomMiddleInset); the anchor self-test varies it.
Point origin(HUDPosition p, Size size, const Rect& frame, double bottomInset = 10);

}  // namespace murmelo
