#pragma once
// The compact pill's measurements at one display size, and what follows from them.
#include "core/PrefsEnums.h"

namespace murmelo {

struct CompactMetrics {
    double height = 0;    // the pill's height (its thickness when upright)
    double button = 0;    // diameter of a pill button
    int bars = 0;         // number of level bars
    double barWidth = 0;  // thickness of one bar
    double barGap = 0;    // space between two bars
    double fontSize = 0;  // point size of the pill's message text

    double inset() const { return (height - button) / 2; }
    double gutter() const;
    double waveWidth() const { return barWidth * bars + barGap * (bars - 1); }
    double ribbonWidth() const { return waveWidth() + 2 * (gutter() + button + inset()); }
    double restWidth() const;
    double maxMessageWidth() const;
};

// The pill's measurements for a display size.
CompactMetrics compact(HUDSize s);

}  // namespace murmelo
