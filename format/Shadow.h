#pragma once
// Word tokens and the closing of a take's recognised segments: shared by formatting, the polish
// guards and the comparison bench.
#include <cstdint>
#include <map>
#include <optional>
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

    // ---- the comparison bench's measures ----
    // One step of a word alignment: a candidate word, a reference word, or both.
    struct Pair {
        std::optional<int64_t> candidate;
        std::optional<int64_t> reference;
        bool operator==(const Pair&) const = default;
    };
    struct Scores {
        int64_t referenceWords = 0;
        double wordErrorRate = 0;       // blind to marks and case; above 1 when words were inserted
        double punctuationF1 = 0;       // marks judged per aligned reference position
        double capitalizationAccuracy = 0;  // on matched words only
        double sentenceBoundaryF1 = 0;
        int64_t candidateSentences = 0;
        int64_t referenceSentences = 0;
        int64_t sentenceDelta() const { return candidateSentences - referenceSentences; }
        bool operator==(const Scores&) const = default;
    };
    struct Names {
        int64_t expected = 0;  // vocabulary entries said in the reference
        int64_t kept = 0;      // of those, the ones the candidate kept whole
        double rate() const { return expected == 0 ? 0 : double(kept) / double(expected); }
        bool operator==(const Names&) const = default;
    };
    // Nothing when the reference has no word.
    static std::optional<Scores> score(const std::string& candidate, const std::string& reference);
    // The least-cost alignment over the words alone, in reading order; ties prefer the diagonal step,
    // then an inserted candidate word, then a missed reference word.
    static std::vector<Pair> align(const std::vector<Token>& candidate, const std::vector<Token>& reference);
    // The phrase's words stand in the haystack together and in order, as whole tokens.
    static bool containsPhrase(const std::vector<Token>& haystack, const std::vector<Token>& phrase);
    static Names names(const std::string& candidate, const std::string& reference,
                       const std::vector<std::string>& vocabulary);

    // One scored utterance of the bench and the report a person reads.
    struct Row {
        std::string id;
        std::string app;
        int64_t words = 0;
        std::optional<Scores> recognition;
        std::optional<Scores> formatting;
        std::optional<Scores> gold;
        std::optional<Scores> goldClosed;
        std::optional<Scores> goldClosedAll;
        Names names;
        int64_t segments = 0;
    };
    static const char* const notMeasuredReport;
    static std::string report(const std::vector<Row>& rows);

    // The bench's self-test: prints "FAIL shadow/<check>[: detail]" for each failed check and one PASS
    // or FAIL line; true when every check passed.
    static bool selftest();
    // The old rules a decoy swaps in, to prove the self-test catches them.
    struct Seams {
        bool werOnRawText = false;                    // compare words with their marks and case
        bool punctuationByCandidatePosition = false;  // key a candidate's marks by its own position
    };
    static Seams& seams();

private:
    static double f1(const std::map<std::string, int64_t>& candidate, const std::map<std::string, int64_t>& reference);
};

}  // namespace murmelo
