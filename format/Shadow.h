#pragma once
// Word tokens and the closing of a take's recognised segments: shared by formatting, the polish
// guards and the comparison bench.
#include <string>
#include <unordered_set>
#include <vector>

namespace murmelo {

class Shadow {
public:
    struct Token {
        std::string raw;                    // as written, minus the marks split off its ends
        std::string word;                   // lower-cased letters, numbers and straight apostrophes; never empty
        std::vector<std::string> trailing;  // marks split off the end, one character each, in text order
        bool operator==(const Token&) const = default;
    };

    static const std::unordered_set<std::string>& marks();
    static const std::unordered_set<std::string>& sentenceMarks();
    static const std::unordered_set<std::string>& questionOpeners();
    static const std::unordered_set<std::string>& danglers();

    static std::vector<Token> tokenize(const std::string& text);
    // Joins the segments of one take, closing each finished one with "." or "?" and leaving one that
    // ends on a dangling word open for the next; the last is always closed.
    static std::string closeSegments(const std::vector<std::string>& segments);
    // Closes every segment with a full stop (the comparison bench's baseline).
    static std::string closeSegmentsUnguarded(const std::vector<std::string>& segments);

    // The closing and tokenizer checks of the Shadow self-test: prints "FAIL shadow/<case>: <detail>"
    // for each failure and nothing else; true when every case passed.
    static bool closingSelftest();

};

}  // namespace murmelo
