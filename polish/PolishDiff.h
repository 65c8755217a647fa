#pragma once
// The word diff between what was said and what polish made of it: the polished text in reading order
// as runs of kept, taken-out and added words, and a one-line count of the change. Pure functions over
// plain UTF-8 text; no state, no threads.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace murmelo::PolishDiff {

enum class Kind { same, removed, added };

struct Part {
    Kind kind = Kind::same;
    std::string text;
    bool operator==(const Part&) const = default;
};

// The most tokens either side may have for the texts to be compared.
constexpr size_t wordLimit = 900;

// Words (maximal runs without Unicode white space, exact text) and line breaks ("\n"), in order.
std::vector<std::string> tokens(const std::string& text);
// The form two tokens are matched by: lower-cased, U+2019 as an apostrophe, trimmed to letters, marks
// and digits at both ends, in NFC; a token of punctuation only keeps its exact text.
std::string comparisonForm(const std::string& token);

// The runs from the said text to the polished one, in reading order.
std::vector<Part> parts(const std::string& said, const std::string& polished);
// "Took out 3 words, added 2", "Took out 1 word", "Added 5 words"; none when nothing was taken out or added.
std::optional<std::string> summary(const std::vector<Part>& parts);

// The rule a decoy case may swap in: the comparison form of a token.
struct Rules {
    std::string (*form)(const std::string&) = comparisonForm;
};
std::vector<Part> parts(const std::string& said, const std::string& polished, const Rules& rules);

// The names of the failed cases ("polish-diff/..."); empty when every case holds.
std::vector<std::string> selftest();

}  // namespace murmelo::PolishDiff
