#pragma once
// The small spinning arc a permission screen's primary button shows while it waits for macOS: a
// circle trimmed from 0.12 to 0.82 of its outline, 13 by 13, stroked 2 wide with round caps, one full
// turn every 0.9 s at constant speed once it has appeared, standing still under reduce motion. Hidden
// from accessibility. The turn is computed from elapsed time on the clock, so renders are exact.
// WaitingArcWidget draws it.
#include "core/Brand.h"

namespace murmelo {

class WaitingArc {
public:
    explicit WaitingArc(BrandColor color);

    BrandColor color;
    // Set on appearance; the turn counts from that moment.
    bool spin = false;

    static constexpr double trimFrom = 0.12, trimTo = 0.82;
    static constexpr double side = 13, lineWidth = 2, miterLimit = 10;
    static constexpr double period = 0.9;  // seconds per turn
    static constexpr bool accessibilityHidden = true;

    // The arc appeared now (on the monotonic clock).
    void appear();
    // The rotation now, in radians in [0, 2π): zero before appearing and under reduce motion.
    double angle() const;
    double angle(double monotonicNow, bool reduceMotion) const;

private:
    double appearedAt_ = 0;
};

}  // namespace murmelo
