// The comparison bench's measures: a word alignment blind to marks and case, and scores built on it so
// that no metric can hide behind another (word errors ignore marks, marks are judged per aligned
// reference position, capitals only on matched words).
#include "format/Shadow.h"

#include "format/UnicodeText.h"

#include <algorithm>

#include <unicode/uchar.h>

namespace murmelo {

namespace {

// Asks ICU whether the first code point is uppercase. An empty token counts as not capitalised,
// and so does one whose raw text begins with a non-letter such as a quote.
bool capitalised(const std::string& raw) {
    if (raw.empty()) return false;
    const icu::UnicodeString u = unicode_text::u16(raw);
    return u_isUUppercase(u.char32At(0));
}

// The words two tokens are compared by: their letters alone, or (the old rule a decoy brings back)
// the raw text with its marks and case.
std::string compared(const Shadow::Token& t) {
    // When the werOnRawText seam is set, tokens compare on raw text plus trailing marks, so
    // punctuation and case count as word errors. The self-test's decoys use this to show what the
    // separation prevents.
    if (!Shadow::seams().werOnRawText) return t.word;
    std::string s = t.raw;
    for (const auto& m : t.trailing) s += m;
    return s;
}

}  // namespace

// A function-local static gives one Seams for the whole process, created on first use. Every later
// compare and score reads its flags.
Shadow::Seams& Shadow::seams() {
    static Seams s;
    return s;
}

// Word-level edit distance over the compared form of each token, followed by a backtrack that
// emits candidate/reference index pairs. A pair can join two different words, which is a
// substitution.
std::vector<Shadow::Pair> Shadow::align(const std::vector<Token>& candidate, const std::vector<Token>& reference) {
    const size_t n = candidate.size(), m = reference.size();
    std::vector<Pair> out;
    // If either side is empty, no table is built: candidate-only pairs come first, then
    // reference-only pairs.
    if (n == 0 || m == 0) {
        for (size_t i = 0; i < n; ++i) out.push_back({int64_t(i), std::nullopt});
        for (size_t j = 0; j < m; ++j) out.push_back({std::nullopt, int64_t(j)});
        return out;
    }
    // d[i][j] is the fewest edits that turn the first i candidate words into the first j reference
    // words. Its first row and column count pure insertions or deletions.
    std::vector<std::vector<int64_t>> d(n + 1, std::vector<int64_t>(m + 1, 0));
    for (size_t i = 0; i <= n; ++i) d[i][0] = int64_t(i);
    for (size_t j = 0; j <= m; ++j) d[0][j] = int64_t(j);
    auto cost = [&](size_t i, size_t j) { return compared(candidate[i - 1]) == compared(reference[j - 1]) ? 0 : 1; };
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j)
            d[i][j] = std::min({d[i][j - 1] + 1, d[i - 1][j] + 1, d[i - 1][j - 1] + cost(i, j)});
    size_t i = n, j = m;
    // At each step the backtrack prefers the diagonal (a match or substitution) whenever it
    // reproduces the cell's value, then a candidate-only step, then a reference-only step. The
    // pairs are collected end-first and reversed, so they run in text order.
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0 && d[i][j] == d[i - 1][j - 1] + cost(i, j)) {
            out.push_back({int64_t(i - 1), int64_t(j - 1)});
            --i;
            --j;
        } else if (i > 0 && (j == 0 || d[i][j] == d[i - 1][j] + 1)) {
            out.push_back({int64_t(i - 1), std::nullopt});
            --i;
        } else {
            out.push_back({std::nullopt, int64_t(j - 1)});
            --j;
        }
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// Multiset F1 over counted keys. For example, candidate {a:2, b:1} against reference {a:1, c:1}
// gives p=3, r=2 and hits=1, so precision is 1/3, recall is 1/2 and F1 is 0.4.
double Shadow::f1(const std::map<std::string, int64_t>& candidate, const std::map<std::string, int64_t>& reference) {
    int64_t p = 0, r = 0, hits = 0;
    for (const auto& [k, v] : candidate) p += v;
    for (const auto& [k, v] : reference) r += v;
    // Two empty sides agree perfectly and score 1. If only one side is empty the score is 0.
    if (p == 0) return r == 0 ? 1 : 0;
    if (r == 0) return 0;
    for (const auto& [k, v] : candidate) {
        const auto it = reference.find(k);
        if (it != reference.end()) hits += std::min(v, it->second);
    }
    const double precision = double(hits) / double(p), recall = double(hits) / double(r);
    if (precision + recall == 0) return 0;
    return 2 * precision * recall / (precision + recall);
}

std::optional<Shadow::Scores> Shadow::score(const std::string& candidate, const std::string& reference) {
    const auto c = tokenize(candidate);
    const auto r = tokenize(reference);
    // A reference with no tokens, such as one that is only whitespace, gives no score. An empty
    // candidate is still scored.
    if (r.empty()) return std::nullopt;
    const auto pairs = align(c, r);
    int64_t errors = 0, matches = 0, agreements = 0;
    std::map<int64_t, int64_t> partner;
    for (const auto& p : pairs) {
        // Each unpaired word on either side is one error. Insertions count too, so the word error
        // rate can exceed 1.
        if (!p.candidate || !p.reference) {
            ++errors;
            continue;
        }
        // The partner map is filled before the word test, so a substituted word's marks are still
        // keyed at its reference position.
        partner[*p.candidate] = *p.reference;
        const auto& a = c[size_t(*p.candidate)];
        const auto& b = r[size_t(*p.reference)];
        if (compared(a) != compared(b)) {
            ++errors;
            continue;
        }
        ++matches;
        if (capitalised(a.raw) == capitalised(b.raw)) ++agreements;
    }
    Scores s;
    s.referenceWords = int64_t(r.size());
    s.wordErrorRate = double(errors) / double(r.size());
    // Capitalization is judged only on matched words. With no matches it is reported as 0.
    s.capitalizationAccuracy = matches == 0 ? 0 : double(agreements) / double(matches);
    std::map<std::string, int64_t> cPunct, rPunct, cBound, rBound;
    const bool byOwnPosition = seams().punctuationByCandidatePosition;
    for (size_t i = 0; i < c.size(); ++i) {
        const auto it = partner.find(int64_t(i));
        if (it == partner.end()) continue;  // an inserted word's marks count neither way
        // Keying candidate marks by the partner's reference index means an inserted word does not
        // shift later keys. The punctuationByCandidatePosition seam keys by the candidate's own
        // index instead, so one leading insertion moves every later key off by one.
        const std::string key = std::to_string(byOwnPosition ? int64_t(i) : it->second);
        for (const auto& mark : c[i].trailing) {
            ++cPunct[key + "|" + mark];
            if (sentenceMarks().count(mark)) ++cBound[key];
        }
    }
    // Reference marks are keyed by their own index, which is the same space the candidate keys
    // normally use.
    for (size_t j = 0; j < r.size(); ++j)
        for (const auto& mark : r[j].trailing) {
            ++rPunct[std::to_string(j) + "|" + mark];
            if (sentenceMarks().count(mark)) ++rBound[std::to_string(j)];
        }
    s.punctuationF1 = f1(cPunct, rPunct);
    s.sentenceBoundaryF1 = f1(cBound, rBound);
    // The sentence counts include inserted candidate words, unlike the F1 keys, which skip them.
    for (const auto& t : c)
        for (const auto& mark : t.trailing) s.candidateSentences += sentenceMarks().count(mark) ? 1 : 0;
    for (const auto& t : r)
        for (const auto& mark : t.trailing) s.referenceSentences += sentenceMarks().count(mark) ? 1 : 0;
    return s;
}

// Looks for a contiguous run of whole-token word matches. An empty phrase, or one longer than the
// haystack, is never found.
bool Shadow::containsPhrase(const std::vector<Token>& haystack, const std::vector<Token>& phrase) {
    if (phrase.empty() || phrase.size() > haystack.size()) return false;
    for (size_t at = 0; at + phrase.size() <= haystack.size(); ++at) {
        bool same = true;
        for (size_t k = 0; k < phrase.size() && same; ++k) same = haystack[at + k].word == phrase[k].word;
        if (same) return true;
    }
    return false;
}

// A vocabulary entry counts as expected only if its whole-token phrase appears in the reference,
// and as kept only if it also appears in the candidate. A name said several times counts once,
// while a duplicated entry counts once per copy.
Shadow::Names Shadow::names(const std::string& candidate, const std::string& reference,
                            const std::vector<std::string>& vocabulary) {
    const auto c = tokenize(candidate);
    const auto r = tokenize(reference);
    Names out;
    for (const auto& entry : vocabulary) {
        const auto phrase = tokenize(entry);
        if (phrase.empty() || !containsPhrase(r, phrase)) continue;
        ++out.expected;
        if (containsPhrase(c, phrase)) ++out.kept;
    }
    return out;
}

}  // namespace murmelo
