/*
 * Computes the compact pill's derived widths and chooses its base measurements for each display
 * size.
 */
#include "display/CompactMetrics.h"

#include <cmath>

namespace murmelo {

// std::round rounds halves away from zero, as these measurements want.
double CompactMetrics::gutter() const { return std::round(height * 0.28); }
// Medium, for example: the wave is 11×2.5 + 10×2.5 = 52.5 wide, so the resting width is 52.5 + 36
// = 88.5.
double CompactMetrics::restWidth() const { return waveWidth() + std::round(height); }
double CompactMetrics::maxMessageWidth() const { return std::round(fontSize * 460 / 12); }

CompactMetrics compact(HUDSize s) {
    switch (s) {
        case HUDSize::small: return {30, 22, 9, 2, 2, 11};
        case HUDSize::medium: return {36, 26, 11, 2.5, 2.5, 12};
        case HUDSize::large: return {42, 30, 15, 3, 3, 13};
    }
    return {36, 26, 11, 2.5, 2.5, 12};
}

}  // namespace murmelo
