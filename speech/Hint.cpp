/*
 * Ranks dictionary terms by how closely their folded form (lower-cased, with only letters, marks
 * and numbers kept) matches any heard word or pair of adjacent words, measured by normalized edit
 * distance, and packs the best of them into a budgeted sentence. build() computes the heard
 * candidates once, folds each term through a shared cache, and scores it with the pruned
 * relevance. The plain relevance(term, heard) computes the same score from scratch. heardText()
 * decides whether an early reading is joined to the live text before ranking.
 */
#include "speech/Hint.h"

#include "speech/HeardText.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>
#include <set>

namespace murmelo::Hint {

namespace {
std::vector<std::u32string> heardWords(std::string_view heard) {
    return heard_text::split(heard_text::scalars(heard), heard_text::isAlphanumeric);
}

// Callers pass only non-empty strings, so `longer` is never zero. For example, "castellan" against
// "casstellann" (distance 2, longer 11) scores about 0.818.
double similarity(std::u32string_view a, std::u32string_view b) {
    const size_t longer = std::max(a.size(), b.size());
    return 1.0 - double(editDistance(a, b)) / double(longer);
}
}  // namespace

std::unordered_map<std::string, std::u32string>& folded() {
    // Allocated and never deleted, so the cache and its lock stay usable even from other static
    // destructors at exit.
    static auto* table = new std::unordered_map<std::string, std::u32string>();
    return *table;
}

std::mutex& foldLock() {
    static auto* lock = new std::mutex();
    return *lock;
}

size_t foldCacheSize() {
    std::lock_guard<std::mutex> g(foldLock());
    return folded().size();
}

std::u32string foldScalars(std::string_view text) {
    std::u32string out;
    for (char32_t c : heard_text::scalars(heard_text::lower(text)))
        if (heard_text::isAlphanumeric(c)) out.push_back(c);
    return out;
}

std::string fold(std::string_view text) { return heard_text::utf8(foldScalars(text)); }

std::u32string foldedScalars(const std::string& term) {
    {
        std::lock_guard<std::mutex> g(foldLock());
        if (auto it = folded().find(term); it != folded().end()) return it->second;
    }
    // The term is folded outside the lock, so two threads may fold the same term at once; emplace
    // then keeps the first entry.
    std::u32string f = foldScalars(term);
    std::lock_guard<std::mutex> g(foldLock());
    // The whole cache is emptied once it holds more than foldCacheLimit terms, so it never holds
    // more than that limit plus one.
    if (folded().size() > foldCacheLimit) folded().clear();
    folded().emplace(term, f);
    return f;
}

int editDistance(std::u32string_view a, std::u32string_view b) {
    if (a.empty()) return int(b.size());
    if (b.empty()) return int(a.size());
    // Two-row Levenshtein, with memory growing only with b. After each swap `prev` holds the row
    // just finished, so the answer is its last cell.
    std::vector<int> prev(b.size() + 1), cur(b.size() + 1);
    std::iota(prev.begin(), prev.end(), 0);
    for (size_t i = 1; i <= a.size(); ++i) {
        cur[0] = int(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            const int sub = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
        }
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

int editDistance(std::string_view a, std::string_view b) {
    return editDistance(heard_text::scalars(a), heard_text::scalars(b));
}

double relevance(std::string_view term, std::string_view heard) {
    const std::u32string t = foldScalars(term);
    if (t.empty()) return 0;
    const auto words = heardWords(heard);
    if (words.empty()) return 0;
    std::vector<std::u32string> forms;
    for (const auto& w : words) forms.push_back(foldScalars(heard_text::utf8(w)));
    // Adjacent pairs let a name that the recognizer split, like "Murm eilo", match a single term.
    if (words.size() >= 2)
        for (size_t i = 0; i + 1 < words.size(); ++i) forms.push_back(foldScalars(heard_text::utf8(words[i] + words[i + 1])));
    double best = 0;
    for (const auto& f : forms)
        if (!f.empty()) best = std::max(best, similarity(t, f));
    return best;
}

std::vector<std::u32string> candidates(std::string_view heard) {
    const auto words = heardWords(heard);
    std::vector<std::u32string> forms;
    for (const auto& w : words) forms.push_back(foldScalars(heard_text::utf8(w)));
    const size_t single = forms.size();
    // Pairs are joined from already folded words, which gives the same forms as folding the joined
    // pair in the plain relevance.
    for (size_t i = 0; i + 1 < single; ++i) forms.push_back(forms[i] + forms[i + 1]);
    std::vector<std::u32string> out;
    std::set<std::u32string> seen;
    for (auto& f : forms)
        if (!f.empty() && seen.insert(f).second) out.push_back(std::move(f));
    return out;
}

double relevance(const std::u32string& term, const std::vector<std::u32string>& cands) {
    if (term.empty() || cands.empty()) return 0;
    double best = 0;
    for (const auto& c : cands) {
        const double longer = double(std::max(term.size(), c.size()));
        const double diff = std::fabs(double(term.size()) - double(c.size()));
        // Not even a perfect alignment of the shorter one could beat the best so far.
        if (best >= 1.0 - diff / longer) continue;
        const double s = similarity(term, c);
        if (s > best) best = s;
    }
    return best;
}

std::string build(const std::vector<std::string>& vocabulary, std::string_view heard, int budget) {
    if (vocabulary.empty()) return {};
    const auto cands = candidates(heard);
    std::vector<std::pair<double, size_t>> ranked;
    ranked.reserve(vocabulary.size());
    for (size_t i = 0; i < vocabulary.size(); ++i) ranked.emplace_back(relevance(foldedScalars(vocabulary[i]), cands), i);
    // The sort is ascending and stable, so equal scores keep vocabulary order, and the reversed
    // walk below takes the later of them first.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<size_t> taken;
    long long cost = 0;
    for (auto it = ranked.rbegin(); it != ranked.rend(); ++it) {
        // Each term costs its scalars plus 2 for ", ", and comparing against budget - 1 holds back
        // room for the final ".". The walk stops at the first term that does not fit rather than
        // trying shorter ones. With "Oskar" at 0.4 and "Hartwell" at 0.875, Hartwell costs 10 and
        // Oskar brings the total to 17; both fit, and the reversed join gives "Oskar, Hartwell."
        cost += (long long)heard_text::scalars(vocabulary[it->second]).size() + 2;
        if (cost > (long long)budget - 1) break;
        taken.push_back(it->second);
    }
    if (taken.empty()) return {};
    std::string out;
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        if (!out.empty()) out += ", ";
        out += vocabulary[*it];
    }
    return out + ".";
}

std::optional<std::string> heardText(std::string_view whisper, long long covered, long long total, std::string_view apple) {
    const std::string reading = heard_text::trim(whisper);
    if (reading.empty() || covered < 1 || total < 1) return std::nullopt;
    // f is the share of the take the reading covers, and e estimates how many of the live text's
    // words fall within that share.
    const double f = double(covered) / double(total);
    if (f < 0.5) return std::nullopt;
    const double a = double(heardWords(apple).size());
    const double e = f < 1 ? f * a : a;
    // Only when there are enough words to judge is the reading dropped for holding under 30% of e.
    // "Thank you." against 19 live words needs more than 5.7 words. A reading covering 5 of 6
    // parts needs 4.75 of 15.8 words. A two-word live text is never judged.
    const bool judged = f < 1 ? e >= 6 : a > 5;
    if (judged && 0.3 * e > double(heardWords(reading).size())) return std::nullopt;
    return reading + " " + std::string(apple);
}

}  // namespace murmelo::Hint
