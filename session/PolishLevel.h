#pragma once
// How much polish a place gets, stored by its word, and the cleanup level each one asks of the
// formatter and the passes.
#include "core/RawText.h"
#include "format/CleanupLevel.h"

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

// Every word keeps every word; light cleans to the polished level; full rewrites at medium.
inline CleanupLevel cleanupFor(PolishLevel level) {
    switch (level) {
        case PolishLevel::everyWord: return CleanupLevel::none;
        case PolishLevel::light: return CleanupLevel::polished;
        case PolishLevel::full: return CleanupLevel::medium;
    }
    return CleanupLevel::none;
}

}  // namespace murmelo
