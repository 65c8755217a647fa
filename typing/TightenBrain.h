#pragma once
// The Tighten rules shared with the phone keyboard: when the offer is made and why, which spoken
// phrases take words back, which capitalised words are names, and whether a tighter text may replace
// the dictation. Pure functions, any thread. The take-back phrases and the long-take limit are the
// ones the dictation's own Tighten offer uses (polish/Tighten.h); this reads them, it keeps no copy.
#include "polish/Tighten.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo::TightenBrain {

// `long` ("long") or `corrected` ("corrected"), the same reasons the dictation's offer gives.
using Why = Tighten::Why;
inline std::optional<Why> whyFromRaw(std::string_view raw) { return tightenWhyFromRaw(raw); }

inline constexpr int longWords = Tighten::longWords;
const std::vector<std::vector<std::string>>& takeBacks();

inline const std::string tightenTitle = "Tighten it?";
inline const std::string tighteningNote = "Tightening\u2026";
inline const std::string tightenedTitle = "Tightened \u00B7 Undo";
inline const std::string keptNote = "Kept your words";

std::optional<Why> why(const std::string& said, bool light, bool served);
bool corrected(const std::vector<std::string>& words);
// Lower-cased runs of letters, digits and apostrophes (the typographic one read as the straight one).
std::vector<std::string> words(const std::string& text);
// Capitalised words that do not start a sentence: the names.
std::set<std::string> capitalized(const std::string& text);
bool keeps(const std::string& typed, const std::string& tight, const std::vector<std::string>& vocabulary);

// Names of the failed cases ("tighten/<case>"), empty when all pass. Prints nothing.
std::vector<std::string> selftest();

// Test seam: a phrase table to read instead of the dictation's own. Never set by the app.
void setTakeBacksForTest(const std::vector<std::vector<std::string>>* table);

}  // namespace murmelo::TightenBrain
