#pragma once
// How much polish a dictation gets: exactly as spoken, lightly cleaned, or fully rewritten. Stored by
// its word; the cases run from least to most change, so "lighter" always means earlier.
#include "core/RawText.h"

#include <optional>
#include <string_view>

namespace murmelo {

enum class PolishLevel { everyWord, light, full };
template <>
struct RawWords<PolishLevel> {
    static constexpr std::pair<PolishLevel, std::string_view> table[] = {
        {PolishLevel::everyWord, "everyWord"},
        {PolishLevel::light, "light"},
        {PolishLevel::full, "full"},
    };
};

// Exactly the three stored words (letter case counts); a word from a newer build gives nothing.
inline std::optional<PolishLevel> polishLevelFromRaw(std::string_view word) { return enumFromRaw<PolishLevel>(word); }

// The texts the settings cards show for a level.
std::string_view title(PolishLevel level);
std::string_view shortTitle(PolishLevel level);
std::string_view detailText(PolishLevel level);
// One dictation in the form each level gives it.
std::string_view sample(PolishLevel level);
// Whether the level changes the words at all (Light and Full).
inline bool polishes(PolishLevel level) { return level != PolishLevel::everyWord; }
// The one of the two that changes less.
inline PolishLevel lighter(PolishLevel a, PolishLevel b) { return static_cast<int>(a) <= static_cast<int>(b) ? a : b; }

}  // namespace murmelo
