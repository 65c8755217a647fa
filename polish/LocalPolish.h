#pragma once
// The on-device cleanup: the system's own language model deletes fillers, stutters and false starts,
// keeps only the corrected part of a spoken self-correction, fixes punctuation and capitals and spells
// the person's dictionary names as listed. A language model may do more than that, so every answer
// passes a strict lexical guard that allows deletions and dictionary spellings only; anything else
// (paraphrase, added or moved words, answers, summaries, changed numbers, negations, conditions or
// signs) is refused and the person's words stay as dictated.
//
// No state outlives a call; the word sets are built once, on first use, and never change. Everything
// here may be called from any thread.
#include "platform/Cancellation.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace murmelo::LocalPolish {

// The standing instructions of every model session (eight lines, no line feed at the end).
const std::string& instructions();
// Words that carry meaning and must survive the cleanup as often as they were said.
const std::unordered_set<std::string>& meaningWords();
// Words that turn the "no" before them into a spoken self-correction ("no wait").
const std::unordered_set<std::string>& correctionMarkers();
// A number with its optional sign or currency, commas and decimals, and an optional per-cent sign.
const std::string& numberPattern();

// A dictation of fewer words than this (split at spaces) is never sent to the model.
inline constexpr int minWords = 3;
// The dictionary names told to the model fit in this many characters.
inline constexpr int namesBudget = 240;
// The names line when no dictionary name is relevant.
inline constexpr const char* noNames = "(none)";
// The reason shown on a system older than the model.
inline constexpr const char* olderSystemReason = "the on-device model arrives with macOS 26";

// macOS 26 or later, and the system's language model reports itself available.
bool isAvailable();
// Why the model cannot clean text, or nothing when it can.
std::optional<std::string> unavailableReason();

// The prompt the model is asked for `source` (already trimmed) with these dictionary terms.
std::string prompt(std::string_view source, const std::vector<std::string>& vocabulary);
// The cap on the answer's tokens: half the source's characters (rounded down) plus 64.
int tokenCap(std::string_view source);

// The cleaned text, or nothing: the text then stays as it was. Blocks the calling thread for at most
// `timeout` seconds on the Clock (the model's answer raced against a timer; a model still thinking at
// the limit is called off); `cancel` calls the whole cleanup off early. Never throws.
std::optional<std::string> clean(const std::string& text, const std::vector<std::string>& vocabulary, double timeout,
                                 const platform::Cancellation& cancel = platform::Cancellation());

// What the cleanup makes of the model's raw answer: trimmed, one pair of straight double quotes around
// it dropped, and kept only when the guard allows it; nothing otherwise.
std::optional<std::string> accept(std::string_view source, std::string_view answer,
                                  const std::vector<std::string>& vocabulary);
// Whether the model's answer may replace the source: only deletions and dictionary spellings pass.
bool allowed(std::string_view source, std::string_view output, const std::vector<std::string>& vocabulary);
// The guard's words: lower-cased, split at everything but letters, numbers and apostrophes, with
// apostrophes trimmed from both ends of each word.
std::vector<std::string> words(std::string_view text);
// Every number of the text, commas removed, in ascending text order.
std::vector<std::string> numbers(std::string_view text);

// Old rules the self-test's decoys swap in to prove its cases catch them (all false in the product).
struct Faults {
    bool unsignedNumbers = false;           // a number's sign or currency is not part of it
    bool doubledMeaningWordsCount = false;  // "not not" must survive as two
    bool closeWordsOutsideDictionary = false;  // any word close to a dictated one may replace it
    bool nameOnlyAtTheNextWord = false;     // a dictionary spelling may stand only where the guard stands
};
Faults& faults();

// The guard's fifteen cases with three dictionary names: prints "FAIL localpolish/<case>" for each case
// that goes the wrong way and one closing line; true on a pass. No model is asked.
bool selftest();

}  // namespace murmelo::LocalPolish
