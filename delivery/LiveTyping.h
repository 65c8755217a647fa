#pragma once
// Type-as-you-speak: while the person speaks, the field is brought from what this take already typed
// to the newest formatted text, by typing only the new ending when what was typed is still its
// beginning, or by replacing the changed ending from where it differs. Here: the two text rules every
// step rests on, in UTF-16 units.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace murmelo::LiveTyping {

// What is still to type to turn `typed` into `formatted`; none when `formatted` does not begin with
// `typed` unit for unit (canonically equal but differently encoded text is not a beginning).
std::optional<std::u16string> delta(std::u16string_view typed, std::u16string_view formatted);
// The length of the common beginning of two texts, never ending between the halves of a surrogate pair.
size_t commonPrefix(std::u16string_view a, std::u16string_view b);

// Eight checks of the two rules: "PASS live-typing: 8 checks (...)" or one "FAIL live-typing: <check>"
// line per failed check.
bool selftest();

// Old rules the self-test's decoys swap in (tests only).
struct Faults {
    bool prefixMaySplitPairs = false;  // the common beginning may end after a high surrogate
};
Faults& faults();

}  // namespace murmelo::LiveTyping
