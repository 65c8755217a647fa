/*
 * Turns a bar's level into its drawn length and opacity, and the mean level of all bars into the
 * glow's strength; levels above 1 count as 1.
 */
#include "display/BarLook.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace murmelo::BarLook {

// Example: h 0.5, width 2, full 16 gives 2 + 0.5 × 14 = 9.
double height(double h, double width, double full) { return width + std::min(h, 1.0) * (full - width); }

double alpha(double h, int index, VoiceMotion::Phase phase, double time) {
    switch (phase) {
        case VoiceMotion::Phase::resting: return 0.5;
        // Opacity runs from 0.38 to 0.88 as a wave that moves along the bars with time.
        case VoiceMotion::Phase::finishing: return 0.38 + 0.5 * std::max(std::sin(6 * time - 0.55 * index), 0.0);
        case VoiceMotion::Phase::listening:
        case VoiceMotion::Phase::none: break;
    }
    return 0.6 + 0.4 * std::min(h, 1.0);
}

double glow(const std::vector<double>& heights, VoiceMotion::Phase phase) {
    const double mean = heights.empty() ? 0 : std::accumulate(heights.begin(), heights.end(), 0.0) / heights.size();
    // Glow shows only while listening and above a mean of 0.12, capped at 0.5.
    return phase == VoiceMotion::Phase::listening && mean > 0.12 ? std::min(0.9 * mean, 0.5) : 0;
}

}  // namespace murmelo::BarLook
