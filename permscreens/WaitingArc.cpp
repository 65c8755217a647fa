/*
 * Computes the arc's rotation from monotonic time elapsed since it first appeared. appear only
 * records the first moment, so showing it again keeps the turn continuous.
 */
#include "permscreens/WaitingArc.h"

#include "platform/AccessibilityDisplay.h"
#include "platform/Clock.h"

#include <cmath>
#include <numbers>

namespace murmelo {

WaitingArc::WaitingArc(BrandColor color) : color(color) {}

void WaitingArc::appear() {
    if (spin) return;
    spin = true;
    appearedAt_ = platform::Clock::monotonic();
}

double WaitingArc::angle() const {
    return angle(platform::Clock::monotonic(), platform::AccessibilityDisplay::shouldReduceMotion());
}

double WaitingArc::angle(double monotonicNow, bool reduceMotion) const {
    if (!spin || reduceMotion) return 0;
    const double elapsed = std::max(0.0, monotonicNow - appearedAt_);
    // An elapsed time of 1.35 s gives fmod 0.45, which is half of 0.9, so the angle is π. The max
    // guards against a time earlier than appearedAt_.
    return 2 * std::numbers::pi * (std::fmod(elapsed, period) / period);
}

}  // namespace murmelo
