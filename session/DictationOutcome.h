#pragma once
// How a take ended, written after "outcome=" in its timing line.
#include "core/RawText.h"

namespace murmelo {

enum class DictationOutcome { typed, partial, duplicate, wrongField, none };
template <>
struct RawWords<DictationOutcome> {
    static constexpr std::pair<DictationOutcome, std::string_view> table[] = {
        {DictationOutcome::typed, "typed"},
        {DictationOutcome::partial, "partial"},
        {DictationOutcome::duplicate, "duplicate"},
        {DictationOutcome::wrongField, "wrong-field"},
        {DictationOutcome::none, "none"},
    };
};
// Exactly the five written words; anything else gives nothing.
inline std::optional<DictationOutcome> dictationOutcomeFromRaw(std::string_view w) {
    return enumFromRaw<DictationOutcome>(w);
}

}  // namespace murmelo
