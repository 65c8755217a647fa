#pragma once
// The tidy guard and the lexical tools every guard shares: word splitting, crude stems, numbers, the
// words a spoken self-correction throws away, capitalised names; and the clean-enough test that
// spares a model tidy. All functions are pure; the word lists are built once and never change.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace murmelo {

class Tidy {
public:
    using Words = std::vector<std::string>;
    using WordSet = std::unordered_set<std::string>;

    // ---- word lists ----
    static const WordSet& functionWords();                                    // 117
    static const WordSet& negations();                                        // 20
    static const WordSet& spokenFiller();                                     // 7
    static const WordSet& correctionLead();                                   // 6
    static const std::unordered_map<std::string, std::string>& numberWords(); // 18, word -> digits
    static const WordSet& neverNames();                                       // i, i'm, i'd, i'll, i've

    // ---- lexical tools ----
    // Lower-cased words; "." "$" "%" and the apostrophe stay inside a word, so "3.5", "$50", "10%"
    // and "it's" stay whole; full stops and apostrophes are trimmed from the ends.
    static Words words(std::string_view text);
    static std::string stem(const std::string& word);
    static bool isNumber(std::string_view word);
    // Positions of fillers and correction markers ("you know", "i mean", "no wait", ...).
    static std::unordered_set<size_t> correctionWords(const Words& words);
    // The words without fillers, markers and immediate repeats (never collapsing a negation or a
    // number); the input itself when nothing would be left.
    static Words meant(const Words& words);
    // The words (and their stems) a spoken self-correction replaced: a candidate may drop these.
    static WordSet corrected(const Words& words);
    static bool isName(std::string_view term);
    static size_t characterCount(std::string_view text);  // grapheme clusters
    // The lower-cased words of capitalised names inside sentences, in order, repeats kept.
    static Words names(std::string_view text);

    // ---- the guard ----
    // Nothing: the candidate may replace the said text; otherwise one short reason.
    static std::optional<std::string> verdict(std::string_view candidate, std::string_view said,
                                              const std::vector<std::string>& vocabulary);
    static bool keepsCore(std::string_view candidate, std::string_view said,
                          const std::vector<std::string>& vocabulary);

    // ---- the clean-enough test ----
    static constexpr int cleanMaxWords = 25;
    static const WordSet& cleanLeading();                   // 10
    static const WordSet& cleanFiller();                    // 7
    static const std::vector<std::string>& cleanSpoken();   // 38
    static const WordSet& cleanNumberWords();               // 22
    static const WordSet& cleanUnits();                     // 9
    struct CleanCase {
        std::string text;
        bool clean;
    };
    static const std::vector<CleanCase>& cleanCases();      // 14, read by the tidy self-test
    // True only when none of the known signs of untidy speech is present.
    static bool alreadyClean(std::string_view text);

    // The stems of the words that carry content (no function words, numbers, negations, number
    // words or correction leads), order and repeats kept.
    static Words contentStems(const Words& words);
};

}  // namespace murmelo
