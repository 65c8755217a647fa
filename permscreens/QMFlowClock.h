#pragma once
// A process-wide frozen time for the capability drawings: when set, every flow canvas draws at it.
#include <optional>

namespace murmelo::QMFlowClock {

// Unset at start; main thread.
std::optional<double>& pinned();

}  // namespace murmelo::QMFlowClock
