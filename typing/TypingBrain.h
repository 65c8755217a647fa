#pragma once
// The typing brains shared with the phone keyboard: which sentence the person just finished and
// which stretch of the unfinished one a live pass may touch, whether a typed word is a slip for
// another (keyboard geometry, slip cost, edit distance), the fixed word tables, the word-fix cost and
// retype detection, autocorrection of the word before the cursor, the proofread and live guards that
// decide whether a model's answer is an ordinary repair, the sentence capital and the keystroke swap.
// Everything is a pure function of its arguments and of fixed tables built once, safe on any thread.
//
// Every position, count and length here is in characters (extended grapheme clusters): CR LF is one
// character and is not "\n". Fields elsewhere count UTF-16 units; the two never mix, because each has
// its own type below and the only way from one to the other is `utf16Units`.
#include <atomic>
#include <compare>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <unicode/unistr.h>

namespace murmelo::TypingBrain {

using Text = std::optional<std::string>;
// A text read as its characters (grapheme clusters).
using Chars = std::vector<icu::UnicodeString>;

// A position or count in characters (grapheme clusters).
struct CharIndex {
    int value = 0;
    constexpr CharIndex() = default;
    constexpr explicit CharIndex(int v) : value(v) {}
    auto operator<=>(const CharIndex&) const = default;
};
// A position or count in UTF-16 code units, the unit of a field's ranges.
struct Utf16Index {
    int value = 0;
    constexpr Utf16Index() = default;
    constexpr explicit Utf16Index(int v) : value(v) {}
    auto operator<=>(const Utf16Index&) const = default;
};
// How many UTF-16 units the last `count` characters of `text` take (all of it when count exceeds it).
Utf16Index utf16Units(const std::string& text, CharIndex count);

// ---- Sentences, words and targets ----

inline constexpr int maxTail = 120;         // characters between a target's end and the cursor
inline constexpr int liveMinWords = 3;      // fewest words of a live target
inline constexpr int liveRightContext = 2;  // last words the live guard keeps as typed
inline constexpr int maxTargetChars = 400;
inline constexpr int maxTargetWords = 60;

std::vector<CharIndex> sentenceEnds(const Chars& chars, bool atEnd);
std::vector<CharIndex> sentenceEnds(const std::string& text, bool atEnd);
std::vector<std::string> tokens(const std::string& text);
std::optional<CharIndex> wordStart(const std::string& text, int fromEnd);
bool isPlain(const std::string& text);
Text proofTarget(const Text& before, const std::string& typedLog, const std::set<std::string>& done, bool atEnd,
                 bool cut);
Text liveTarget(const Text& before, const std::string& typedLog, const std::set<std::string>& done, bool cut);

// ---- Keyboard geometry and typing distances ----

// Key maps over the 26 lower-case Latin letters; any other character has no entry.
const std::map<std::string, std::set<std::string>>& neighbors();  // squared distance <= 1.6
const std::map<std::string, std::set<std::string>>& touching();   // squared distance <= 2.0
// Lower-cased (full Unicode), U+2019 read as "'", as characters.
Chars normalised(const std::string& word);
bool fingerSlip(const std::string& typed, const std::string& other);
double slip(const std::string& typed, const std::string& candidate, double farKey);
int distance(const std::string& a, const std::string& b);
double allowance(int length);

// ---- Word tables ----

const std::vector<std::set<std::string>>& lookAlikes();  // 22 groups
const std::vector<std::set<std::string>>& otherForms();  // 22 groups
const std::unordered_set<std::string>& smallWords();     // 13: a proofread may add these
const std::unordered_set<std::string>& dropWords();      // 5: a proofread may drop these
const std::unordered_set<std::string>& fixable();        // every word of the tables above
const std::map<std::string, std::string>& fixes();       // 103 missing apostrophes and misspellings
// Whether one group of the table holds both (lower-cased) words.
bool sameGroup(const std::vector<std::set<std::string>>& table, const std::string& a, const std::string& b);

// ---- Word fixes and retype detection ----

using IsKnown = std::function<bool(const std::string&)>;

// 0 for a free repair, 0.5 for a change of form, nothing when the change rewords.
std::optional<double> wordFix(const std::string& typed, const std::string& output, bool mine,
                              const std::unordered_set<std::string>& reach, const IsKnown& isKnown);

struct Retype {
    std::string typed;
    std::string meant;
    bool partial = false;
    bool operator==(const Retype&) const = default;
};
std::optional<Retype> retyped(const std::string& before, const std::string& after);

const std::vector<std::pair<std::string, std::string>>& goldenSlips();  // 79
const std::vector<std::string>& goldenKeep();                           // 45

// ---- Autocorrection of the word before the cursor ----

struct Fix {
    std::string typed;  // the word at the end of `before`, as typed
    std::string fixed;  // what replaces it; may hold a space
    bool operator==(const Fix&) const = default;
};
std::optional<Fix> autocorrection(const Text& before, const std::vector<std::string>& vocabulary,
                                  const std::set<std::string>& learned,
                                  const std::function<bool(const std::string&)>& isMisspelled,
                                  const std::function<std::vector<std::string>(const std::string&)>& guesses);
bool notProse(const std::string& word, const std::string& before);
bool leaveAlone(const std::string& word, const std::string& before);

// ---- Proofread guard ----

std::vector<std::string> amounts(const std::string& text);
std::vector<std::string> stances(const std::string& text);
std::optional<std::string> endMark(const std::string& text);
bool proofAllowed(const std::string& source, const std::string& output, const std::vector<std::string>& vocabulary,
                  const std::set<std::string>& kept, const std::map<std::string, std::string>& autoFixed,
                  const IsKnown& isKnown);

// ---- Live guard, sentence capital and swap edit ----

Text liveAllowed(const std::string& source, const std::string& output, const std::vector<std::string>& vocabulary,
                 const std::set<std::string>& kept, const IsKnown& isKnown);
std::string capitalizedStart(const std::string& text);

// A keystroke edit at the cursor: delete this many characters just before it, then type `insert`.
struct SwapEdit {
    CharIndex remove;
    std::string insert;
    bool operator==(const SwapEdit&) const = default;
};
std::optional<SwapEdit> proofSwap(const Text& before, const std::string& sent, const std::string& corrected);

// ---- Self-test ----

// Names of the failed golden checks ("typing/<name>"), in run order; empty when all pass. Prints nothing.
std::vector<std::string> selftest();
// The same run, with how many checks it made (every check runs whatever the earlier ones gave).
struct SelftestRun {
    std::vector<std::string> failed;
    int checks = 0;
};
SelftestRun selftestRun();

// Test seams: each swaps one rule for a plausible wrong form, so a test can see exactly the checks
// that depend on it fail. Never set by the app.
struct Seams {
    std::atomic<bool> oldTransposition{false};     // `distance` takes a swap for free
    std::atomic<bool> firstLetterAsTyped{false};     // the first-letter penalty reads letters as typed, case and all
    std::atomic<bool> fullApostropheCost{false};    // a missing apostrophe costs like any letter
    std::atomic<bool> slipWithoutSwap{false};       // the slip cost forgets two letters typed in the wrong order
    std::atomic<bool> noStanceCheck{false};         // the guard ignores "no" and its mark
    std::atomic<bool> wideBudget{false};            // short sentences get the long sentences' budget
};
Seams& seams();

}  // namespace murmelo::TypingBrain
