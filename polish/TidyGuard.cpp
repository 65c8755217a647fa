// The tidy guard: may a model's tidy of a dictation replace what the person said?
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "polish/Polish.h"
#include "polish/Tidy.h"

namespace murmelo {

namespace {

std::string twoDecimals(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// Pads every word with spaces so that find() matches whole words only: " new york " is not found
// inside " new yorker ".
std::string spaced(const Tidy::Words& words) {
    std::string line = " ";
    for (const std::string& w : words) line += w + " ";
    return line;
}

// At most twelve distinct entries, sorted, joined by spaces.
std::string listed(const std::set<std::string>& entries) {
    std::string out;
    int n = 0;
    for (const std::string& e : entries) {
        if (n++ == 12) break;
        out += (out.empty() ? "" : " ") + e;
    }
    return out;
}

}  // namespace

// Stems are compared rather than words, so forms of a word match as far as stem() unifies them.
Tidy::Words Tidy::contentStems(const Words& words) {
    Words out;
    for (const std::string& w : words) {
        if (functionWords().count(w) || isNumber(w) || negations().count(w) || numberWords().count(w) ||
            correctionLead().count(w))
            continue;
        out.push_back(stem(w));
    }
    return out;
}

// Runs the checks in a fixed order and returns the reason of the first one that fails; nothing
// means every check passed.
std::optional<std::string> Tidy::verdict(std::string_view candidate, std::string_view said,
                                         const std::vector<std::string>& vocabulary) {
    if (Polish::readsLikeAnAnswer(candidate)) return "reads like an answer";
    const Words S = words(said), C = words(candidate);
    if (S.empty() || C.empty()) return "empty";

    const Words M = meant(S);
    const size_t m = M.size(), c = C.size();
    // The ratio is measured against meant(S), so fillers a model drops cost nothing, and m is at
    // least 1 because meant never returns an empty list for a non-empty S. With m = 10 and c = 7
    // the ratio is 0.70 and fails. Below 7 meant words, only growth past 1.25 by more than 3 words
    // fails.
    const double ratio = static_cast<double>(c) / static_cast<double>(m);
    if ((m >= 7 && (ratio < 0.75 || ratio > 1.25)) || (c > m + 3 && ratio > 1.25))
        return "length ratio " + twoDecimals(ratio);

    std::unordered_map<std::string, int> saidNumbers, candidateNumbers;
    for (const std::string& w : S)
        if (isNumber(w)) ++saidNumbers[w];
    for (const std::string& w : C)
        if (isNumber(w)) ++candidateNumbers[w];
    for (const auto& [token, count] : saidNumbers) {
        auto it = candidateNumbers.find(token);
        if (it == candidateNumbers.end() || it->second < count) return "number lost: " + token;
    }
    // A number absent from the said digits is still accepted when it was said as a number word
    // mapping to the same digits, so "three" may become "3".
    WordSet spokenDigits;
    for (const std::string& w : S)
        if (auto it = numberWords().find(w); it != numberWords().end()) spokenDigits.insert(it->second);
    for (const std::string& w : C)
        if (isNumber(w) && !saidNumbers.count(w) && !spokenDigits.count(w)) return "number added: " + w;

    const auto negationCount = [](const Words& ws) {
        return std::count_if(ws.begin(), ws.end(), [](const std::string& w) { return negations().count(w) > 0; });
    };
    const long n = negationCount(S), k = negationCount(C);
    // Negations may be added but never dropped.
    if (k < n) return "negations " + std::to_string(n) + " -> " + std::to_string(k);

    const std::string saidLine = spaced(S), candidateLine = spaced(C);
    for (const std::string& term : vocabulary) {
        if (!isName(term)) continue;
        const std::string t = spaced(words(term));
        if (t.size() >= 3 && saidLine.find(t) != std::string::npos && candidateLine.find(t) == std::string::npos)
            return "dictionary term lost: " + term;
    }

    // Words that a spoken self-correction replaced are excused from both the name check and the
    // content recall below.
    const WordSet F = corrected(S);
    const WordSet candidateWords(C.begin(), C.end());
    for (const std::string& name : names(said))
        if (!candidateWords.count(name) && !F.count(name)) return "name lost: " + name;

    Words K;
    for (std::string& s : contentStems(M))
        if (!F.count(s)) K.push_back(std::move(s));
    if (K.empty()) return std::nullopt;
    const Words CC = contentStems(C);
    const WordSet candidateStems(CC.begin(), CC.end());
    size_t found = 0;
    std::set<std::string> lost;
    for (const std::string& s : K) {
        if (candidateStems.count(s)) ++found;
        else lost.insert(s);
    }
    // K is not empty here, so there is no division by zero. With 20 stems to keep, 17 found gives
    // 0.85 and passes; 16 found gives 0.80 and fails.
    const double recall = static_cast<double>(found) / static_cast<double>(K.size());
    if (recall < 0.85) return "content recall " + twoDecimals(recall) + ", lost: " + listed(lost);

    const Words meantStemList = contentStems(M);
    const WordSet meantStems(meantStemList.begin(), meantStemList.end());
    size_t added = 0;
    std::set<std::string> addedDistinct;
    for (const std::string& s : CC) {
        if (meantStems.count(s)) continue;
        ++added;
        addedDistinct.insert(s);
    }
    // Counts candidate stems absent from the meant text, with repeats counted; the max with 1
    // covers a candidate with no content stems. 3 new stems out of 20 give 0.15 and pass; 4 out of
    // 20 give 0.20 and fail.
    const double novelty = static_cast<double>(added) / static_cast<double>(std::max<size_t>(CC.size(), 1));
    if (novelty > 0.15) return "novelty " + twoDecimals(novelty) + ", added: " + listed(addedDistinct);
    return std::nullopt;
}

bool Tidy::keepsCore(std::string_view candidate, std::string_view said, const std::vector<std::string>& vocabulary) {
    return !verdict(candidate, said, vocabulary).has_value();
}

}  // namespace murmelo
