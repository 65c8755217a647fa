#pragma once
// How much a finished dictation may be changed by cleanup, stored by its word.
#include <array>
#include <optional>
#include <string_view>

namespace murmelo {

enum class CleanupLevel { none, light, polished, medium };

inline constexpr std::array<CleanupLevel, 4> allCleanupLevels{CleanupLevel::none, CleanupLevel::light,
                                                              CleanupLevel::polished, CleanupLevel::medium};

std::string_view rawValue(CleanupLevel level);
// Exactly the four stored words (letter case counts); anything else gives nothing.
std::optional<CleanupLevel> cleanupLevelFromRaw(std::string_view word);
// True for the levels that need a cloud pass (polished, medium).
bool needsCloud(CleanupLevel level);

}  // namespace murmelo
