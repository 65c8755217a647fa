#pragma once
// "--cleanup-run IN OUT": passes a list of texts through the on-device language model's cleanup, one
// JSON row per text appended to OUT (whether the cleaned text was used), resuming where a stopped run
// left off.
#include <iosfwd>
#include <string>
#include <vector>

namespace murmelo::CleanupRun {

inline constexpr double cleanupSeconds = 20;

// The verb; `position` is where "--cleanup-run" stands in `arguments` (IN and OUT follow it).
int verb(const std::vector<std::string>& arguments, size_t position, std::ostream& out, std::ostream& progress);

}  // namespace murmelo::CleanupRun
