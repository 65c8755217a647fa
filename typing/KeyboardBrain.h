#pragma once
// The typing rules shared with the phone keyboard: capitals, the word at the cursor, the double-space
// full stop, completions, respacing, wait-or-instant, undo and upgrade of an insertion, what Improve
// works on and how its answer is fitted back, and the fact-keeping checks every rewrite of the
// person's words must pass. Everything is a pure function of its arguments and of fixed tables built
// once, safe on any thread. Positions and counts are grapheme clusters, never bytes.
#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace murmelo::KeyboardBrain {

using Text = std::optional<std::string>;

// Sentence tables: a word here followed by a full stop does not end a sentence.
const std::vector<std::string>& titles();         // 16, in table order
const std::vector<std::string>& abbreviations();  // 21, in table order
bool isTitle(const std::string& lowerWord);
bool isAbbreviation(const std::string& lowerWord);

inline constexpr int instantWordLimit = 12;

bool shouldAutoCapitalize(const Text& before);
std::string currentWord(const Text& before);
bool doubleSpaceMakesPeriod(const Text& before);
std::vector<std::string> suggestions(const std::string& fragment, const std::vector<std::string>& vocabulary,
                                     const std::vector<std::string>& system, int limit);
std::string respace(const std::string& text, const Text& before);
bool canUndo(const Text& inserted, const Text& before);
bool sameSpot(const Text& atStop, const Text& now);
bool canUpgrade(const Text& inserted, const Text& before, const std::string& polished);
bool waitsForPolish(const std::string& dictated);
struct ScreenSize {
    double width = 0;
    double height = 0;
};
bool shortSideways(const std::optional<ScreenSize>& screen, bool compactHeight);
std::string tail(const std::string& text, int max = 48);

// ---- Improve: what it works on and how its answer goes back ----

struct ImproveTarget {
    enum class Kind { selection, behind, none };
    Kind kind = Kind::none;
    std::string payload;
    static ImproveTarget selection(std::string t) { return {Kind::selection, std::move(t)}; }
    static ImproveTarget behind(std::string t) { return {Kind::behind, std::move(t)}; }
    static ImproveTarget none() { return {}; }
    // The selected or behind text; nothing for `none`.
    std::optional<std::string> text() const {
        if (kind == Kind::none) return std::nullopt;
        return payload;
    }
    bool operator==(const ImproveTarget&) const = default;
};

const std::vector<std::string>& plainOpeners();  // 54, in table order
inline constexpr int barFits = 40;
inline constexpr double copyAskSeconds = 300;

inline const std::string shortenedSelectionNote = "Unchanged. Try one sentence at a time.";
inline const std::string copyAskNote = "Long selection: tap Copy, then Improve";
inline const std::string copyMismatchNote = "Copied text is not your selection, so it stays";
inline const std::string improveEmptyNote = "Type or dictate, then tap Improve";
inline const std::string improveFactsNote = "Kept yours: a number or \u201cnot\u201d changed";
inline const std::string replyNumberNote = "Kept yours: the draft added a number";

ImproveTarget improveTarget(const Text& selected, const Text& before);
bool warmsForImprove(const Text& selected);
std::string wordCutAtCursor(const Text& before, const Text& after);
bool textGoesOnAfterCursor(const Text& after);
std::string heldAtCursor(const Text& before, const Text& after);
std::string reopenAtCursor(const std::string& source, const std::string& improved);
bool selectionLooksShortened(const Text& selected);
bool copyMatchesSelection(const Text& copied, const Text& shown);
std::string fitSelection(const std::string& original, const std::string& improved, const Text& before,
                         const Text& after);

// ---- Fact-keeping checks ----

const std::vector<std::string>& negations();          // 13, in table order
const std::vector<std::string>& correctionMarkers();  // 5, in table order
// zero..twelve to "0".."12", in counting order.
const std::vector<std::pair<std::string, std::string>>& smallNumbers();

std::vector<std::string> digitRuns(const std::string& text);
std::vector<std::string> factWords(const std::string& text);
// Lenient: numbers may be dropped, a spoken "no wait" may vanish, a negation may be added.
bool keepsFacts(const std::vector<std::string>& sources, const std::string& polished);
// Strict: every number kept, none added, the same number of negations.
bool improveKeepsFacts(const std::string& source, const std::string& improved);

// Names of the failed self-test cases ("keyboard/<case>"), empty when all pass. Prints nothing.
std::vector<std::string> selftest();

// Test seams: each swaps one rule back to a plausible wrong form, so a test can see exactly the
// self-test cases that depend on it fail. Never set by the app.
struct Seams {
    std::atomic<bool> strictCountsOne{false};      // the strict check counts the word "one" as 1
    std::atomic<bool> lenientIgnoresCorrections{false};  // "no wait" counts as a negation in a source
};
Seams& seams();

}  // namespace murmelo::KeyboardBrain
