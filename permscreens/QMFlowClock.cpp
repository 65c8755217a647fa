/*
 * Keeps the pinned flow time in a function-local static, unset at start.
 */
#include "permscreens/QMFlowClock.h"

namespace murmelo::QMFlowClock {

std::optional<double>& pinned() {
    static std::optional<double> t;
    return t;
}

}  // namespace murmelo::QMFlowClock
