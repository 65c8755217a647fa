/*
 * Maps each cleanup level to its stored word by the level's position in a four-word table, reads
 * words back by exact match, and marks the cloud levels.
 */
#include "format/CleanupLevel.h"

namespace murmelo {

namespace {
// The word order must match the enum's declaration order, because rawValue indexes this table by
// the level's integer value.
constexpr std::array<std::string_view, 4> kWords{"none", "light", "polished", "medium"};
}

std::string_view rawValue(CleanupLevel level) { return kWords[static_cast<size_t>(level)]; }

std::optional<CleanupLevel> cleanupLevelFromRaw(std::string_view word) {
    for (size_t i = 0; i < kWords.size(); ++i)
        if (kWords[i] == word) return allCleanupLevels[i];
    return std::nullopt;
}

bool needsCloud(CleanupLevel level) { return level == CleanupLevel::polished || level == CleanupLevel::medium; }

}  // namespace murmelo
