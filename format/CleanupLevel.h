#pragma once
// How much a finished dictation may be changed by cleanup, stored by its word.
#include "core/RawText.h"

namespace murmelo {

enum class CleanupLevel { none, light, polished, medium };
template <>
struct RawWords<CleanupLevel> {
    static constexpr std::pair<CleanupLevel, std::string_view> table[] = {
        {CleanupLevel::none, "none"},
        {CleanupLevel::light, "light"},
        {CleanupLevel::polished, "polished"},
        {CleanupLevel::medium, "medium"},
    };
};
// Exactly the four stored words (letter case counts); anything else gives nothing.
inline std::optional<CleanupLevel> cleanupLevelFromRaw(std::string_view w) { return enumFromRaw<CleanupLevel>(w); }
// True for the levels that need a cloud pass (polished, medium).
inline bool needsCloud(CleanupLevel level) { return level == CleanupLevel::polished || level == CleanupLevel::medium; }

}  // namespace murmelo
