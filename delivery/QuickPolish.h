#pragma once
// The shortest case of speech over a selection: a tap of the dictation key of under a second with
// nothing, or only filler sounds, heard asks for the selected text to be improved at once.
#include <string>
#include <string_view>
#include <unordered_set>

namespace murmelo::QuickPolish {

// The longest take that still counts as a quick tap, in seconds.
inline constexpr double window = 1.0;
// The filler sounds a quick tap may hold.
const std::unordered_set<std::string>& sounds();

// `silent`: the take was started by an automation link that asked for nothing to be inserted;
// `fromSource`: by an automation link that named its source. A length that is negative or not a
// number is no quick tap.
bool wants(double seconds, std::string_view heard, bool silent, bool fromSource);

// "PASS quick-polish: ..." or "FAIL quick-polish: " and the failed checks joined by "; ".
bool selftest();

// Old rules the self-test's decoys swap in (tests only).
struct Faults {
    bool anyFillerCounts = false;  // every filler word of the judge counts as a sound ("okay", "yes")
};
Faults& faults();

}  // namespace murmelo::QuickPolish
