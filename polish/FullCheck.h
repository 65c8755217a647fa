#pragma once
// The full check: may a rewrite that was allowed to change wording replace what the person said? It
// may shorten and reorder, but must keep every number, time-of-day marker, negation, dictionary term
// and name, add no name, and still be the same message.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace murmelo {

class FullCheck {
public:
    using Counts = std::map<std::string, int>;

    static const std::unordered_set<std::string>& negations();                // 34
    static const std::unordered_map<std::string, std::string>& numberWords(); // 34, word -> number form
    static const std::unordered_set<std::string>& oneBefore();                // 12

    // Nothing: the rewrite passes; otherwise the first failing test's reason.
    static std::optional<std::string> verdict(std::string_view polished, std::string_view said,
                                              const std::vector<std::string>& vocabulary);
    // Digit runs (grouping commas and a trailing ":00" dropped) and number words, in one count.
    static Counts numbers(std::string_view text);
    // Time-of-day markers: "a" and "p" counts.
    static Counts meridiems(std::string_view text);
    static bool negates(const std::string& word);
};

}  // namespace murmelo
