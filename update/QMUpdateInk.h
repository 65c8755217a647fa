#pragma once
// The secondary ink of the update card and the update toast: one colour made once, resolved for the
// appearance it is drawn in, so a card or toast on screen follows an appearance switch.
#include "platform/Color.h"

namespace murmelo::QMUpdateInk {

// White at 0.68 in the dark appearance; black at 0.66 in the light one (and when neither matches).
const platform::Color& secondary();

}  // namespace murmelo::QMUpdateInk
