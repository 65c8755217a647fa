/*
 * Decides whether a rewrite may replace the said text by running a fixed series of tests in
 * verdict, returning the first failing test's reason or nothing. Numbers and time markers are
 * compared as counted multisets built from regex scans and word lookups, so each count must match
 * in both directions. Later tests compare space-padded word lines for dictionary terms, the names
 * Tidy finds, and finally what share of the rewrite's content stems was never said. The word
 * tables are built once, on first use, from Tidy's tables plus additions.
 */
#include "polish/FullCheck.h"

#include <unicode/regex.h>

#include <memory>

#include "format/Formatter.h"
#include "format/UnicodeText.h"
#include "polish/Polish.h"
#include "polish/Tidy.h"

namespace murmelo {

namespace ut = unicode_text;

namespace {

bool endsWith(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Only a trailing ASCII "'s" is stripped: "james's" becomes "james", "its" is unchanged.
std::string withoutPossessive(const std::string& w) { return endsWith(w, "'s") ? w.substr(0, w.size() - 2) : w; }

// The names of a text without a possessive "'s"; a capitalised "AM" or "PM" after a time is no name.
std::vector<std::string> namesOf(std::string_view text) {
    std::vector<std::string> out;
    for (const std::string& n : Tidy::names(text)) {
        std::string name = withoutPossessive(n);
        if (name != "am" && name != "pm") out.push_back(std::move(name));
    }
    return out;
}

// Words already covered by the number and negation tests are dropped before stemming; order and
// duplicates are kept.
std::vector<std::string> contentStems(const std::vector<std::string>& words) {
    std::vector<std::string> out;
    for (const std::string& w : words) {
        if (Tidy::functionWords().count(w) || Tidy::isNumber(w) || FullCheck::negations().count(w) ||
            endsWith(w, "n't") || FullCheck::numberWords().count(w))
            continue;
        out.push_back(Tidy::stem(w));
    }
    return out;
}

// The padding lets " w " match whole words at either end of the line.
std::string spaced(const std::vector<std::string>& words) {
    std::string line = " ";
    for (const std::string& w : words) line += w + " ";
    return line;
}

}  // namespace

const std::unordered_set<std::string>& FullCheck::negations() {
    static const std::unordered_set<std::string> set = [] {
        std::unordered_set<std::string> s(Tidy::negations().begin(), Tidy::negations().end());
        for (const char* w : {"without", "unless", "except", "nowhere", "hardly", "dont", "doesnt", "didnt", "cant",
                              "wont", "isnt", "arent", "wasnt", "werent"})
            s.insert(w);
        return s;
    }();
    return set;
}

const std::unordered_map<std::string, std::string>& FullCheck::numberWords() {
    static const std::unordered_map<std::string, std::string> map = [] {
        std::unordered_map<std::string, std::string> m(Tidy::numberWords().begin(), Tidy::numberWords().end());
        const std::pair<const char*, const char*> more[] = {
            {"thirteen", "13"}, {"fourteen", "14"},     {"sixteen", "16"},   {"seventeen", "17"},
            {"eighteen", "18"}, {"nineteen", "19"},     {"sixty", "60"},     {"seventy", "70"},
            {"eighty", "80"},   {"ninety", "90"},       {"hundred", "100"},  {"thousand", "1000"},
            {"million", "1000000"}, {"billion", "1000000000"}, {"dozen", "dozen"}, {"half", "half"}};
        // A word already in Tidy's table takes the value given here; "dozen" and "half" map to
        // themselves, so "a dozen" never matches "12".
        for (const auto& [w, n] : more) m[w] = n;  // the later entries win on a clash
        return m;
    }();
    return map;
}

const std::unordered_set<std::string>& FullCheck::oneBefore() {
    static const std::unordered_set<std::string> set = {"this", "that",    "which", "the",  "each", "every",
                                                        "any",  "another", "no",    "last", "next", "first"};
    return set;
}

// Any word ending in "n't" negates, listed or not.
bool FullCheck::negates(const std::string& word) { return negations().count(word) || endsWith(word, "n't"); }

FullCheck::Counts FullCheck::numbers(std::string_view text) {
    Counts counts;
    const icu::UnicodeString t = ut::u16(text);
    // In a digit run with . , or : inside, a run made only of three-digit comma groups loses its
    // commas ("1,200" counts as "1200", "1,250.5" stays), and "3:00" counts as "3" while "3:30"
    // stays.
    auto runs = Formatter::regex(std::string_view("\\d+(?:[.,:]\\d+)*"), Formatter::none);
    auto grouped = Formatter::regex(std::string_view("^\\d{1,3}(,\\d{3})+$"), Formatter::none);
    if (runs && grouped) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(runs->matcher(t, status));
        while (U_SUCCESS(status) && m->find(status) && U_SUCCESS(status)) {
            icu::UnicodeString match = m->group(status);
            UErrorCode gs = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexMatcher> g(grouped->matcher(match, gs));
            if (U_SUCCESS(gs) && g->matches(gs) && U_SUCCESS(gs)) match.findAndReplace(u",", u"");
            if (match.endsWith(u":00")) match.truncate(match.length() - 3);
            ++counts[ut::u8(match)];
        }
    }
    const std::vector<std::string> ws = Tidy::words(text);
    for (size_t i = 0; i < ws.size(); ++i) {
        auto it = numberWords().find(ws[i]);
        if (it == numberWords().end()) continue;
        // "that one" and "one of them" are no count.
        if (ws[i] == "one" && ((i > 0 && oneBefore().count(ws[i - 1])) || (i + 1 < ws.size() && ws[i + 1] == "of")))
            continue;
        ++counts[it->second];
    }
    return counts;
}

FullCheck::Counts FullCheck::meridiems(std::string_view text) {
    Counts counts;
    // Matches a digit, optional spaces, a or p, an optional dot, at most one space and m: "3pm",
    // "3 p.m." and "3 PM" each count one "p".
    auto re = Formatter::regex(std::string_view("\\d\\s*([ap])\\.?\\s?m\\b"), Formatter::caseInsensitive);
    if (!re) return counts;
    const icu::UnicodeString t = ut::u16(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(re->matcher(t, status));
    while (U_SUCCESS(status) && m->find(status) && U_SUCCESS(status))
        ++counts[ut::lower(ut::u8(m->group(1, status)))];
    return counts;
}

std::optional<std::string> FullCheck::verdict(std::string_view polished, std::string_view said,
                                              const std::vector<std::string>& vocabulary) {
    if (Polish::readsLikeAnAnswer(polished)) return "reads like an answer";
    const std::vector<std::string> S = Tidy::words(said), P = Tidy::words(polished);
    if (S.empty() || P.empty()) return "empty";
    // Growing fails: a rewrite may only keep or shorten the word count.
    if (P.size() > S.size()) return "grew: " + std::to_string(S.size()) + " -> " + std::to_string(P.size());
    const std::vector<std::string> M = Tidy::meant(S);
    // Fails when the rewrite has under a quarter of the meant words: 40 meant and 10 polished
    // passes (10 is not over 10), 9 polished fails.
    if (static_cast<double>(M.size()) / 4.0 > static_cast<double>(P.size()))
        return "a summary: " + std::to_string(M.size()) + " -> " + std::to_string(P.size());

    const Counts saidNumbers = numbers(said), polishedNumbers = numbers(polished);
    // With both directions checked, each number's count must be equal; Counts is ordered, so the
    // reported number is the smallest by string order.
    for (const auto& [number, count] : saidNumbers) {
        auto it = polishedNumbers.find(number);
        if (it == polishedNumbers.end() || it->second < count) return "number lost: " + number;
    }
    for (const auto& [number, count] : polishedNumbers) {
        auto it = saidNumbers.find(number);
        if (it == saidNumbers.end() || it->second < count) return "number added: " + number;
    }
    // The a and p counts must match exactly, so "3pm" becoming "3am", or a dropped marker, fails.
    if (meridiems(said) != meridiems(polished)) return "am and pm";

    const auto anyNegates = [](const std::vector<std::string>& ws) {
        for (const std::string& w : ws)
            if (negates(w)) return true;
        return false;
    };
    // Only whether any negation is present is compared, not how many or where.
    if (anyNegates(S) != anyNegates(P)) return "negation";

    const std::string saidLine = spaced(S), polishedLine = spaced(P);
    for (const std::string& term : vocabulary) {
        // Only terms Tidy::isName accepts are checked, reduced to their words joined by single
        // spaces; terms under 2 characters are skipped.
        if (!Tidy::isName(term)) continue;
        std::string w;
        for (const std::string& part : Tidy::words(term)) w += (w.empty() ? "" : " ") + part;
        if (Tidy::characterCount(w) < 2) continue;
        const std::string plain = " " + w + " ", possessive = " " + w + "'s ";
        const bool saidIt = saidLine.find(plain) != std::string::npos || saidLine.find(possessive) != std::string::npos;
        const bool keptIt =
            polishedLine.find(plain) != std::string::npos || polishedLine.find(possessive) != std::string::npos;
        if (saidIt && !keptIt) return "dictionary term lost: " + term;
    }

    const Tidy::WordSet C = Tidy::corrected(S);
    Tidy::WordSet Q, saidBare;
    for (const std::string& w : P) Q.insert(withoutPossessive(w));
    for (const std::string& w : S) saidBare.insert(withoutPossessive(w));
    for (const std::string& name : namesOf(said))
        if (!Q.count(name) && !C.count(name)) return "name lost: " + name;
    for (const std::string& name : namesOf(polished))
        if (!saidBare.count(name)) return "name added: " + name;

    const std::vector<std::string> saidStems = contentStems(S);
    const Tidy::WordSet A(saidStems.begin(), saidStems.end());
    const std::vector<std::string> B = contentStems(P);
    size_t novel = 0;
    for (const std::string& b : B) novel += A.count(b) ? 0 : 1;
    // Both limits must be passed: 2 novel stems of 5 is 0.4 and passes, 3 of 5 fails, and a single
    // novel stem never fails; B is non-empty whenever novel is at least 2.
    if (novel >= 2 && static_cast<double>(novel) / static_cast<double>(B.size()) > 0.4) return "a different message";
    return std::nullopt;
}

}  // namespace murmelo
