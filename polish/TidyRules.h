#pragma once
// The local tidy rules: the deterministic pass over a formatted dictation before any model. It takes
// out stutters and the ", you know," aside, adds the comma two run-on patterns need, and names, as
// short reason words, what only a model could still fix. It never reorders or adds a word.
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace murmelo {

class TidyRules {
public:
    struct Result {
        std::string text;
        std::vector<std::string> reasons;  // empty: the text needs no model to be tidy
        bool operator==(const Result&) const = default;
    };

    static constexpr int runOnWords = 60;
    static const std::unordered_set<std::string>& meantTwice();  // 22
    static const std::unordered_set<std::string>& subjects();    // 18
    static const char* const correction;
    static const char* const command;
    static const char* const filler;
    static const char* const finished;
    static const char* const aside;

    static Result apply(std::string_view text);
    // Line by line; the number of lines never changes.
    static std::string clean(std::string_view text);
    // In this order, each at most once: "lower-start", "unfinished", "correction", "command",
    // "filler", "run-on"; or only "empty".
    static std::vector<std::string> reasons(std::string_view text);
    static std::string youKnow(std::string_view text);

    static bool selftest();

};

}  // namespace murmelo
