// The proofread and live guards, the sentence capital and the keystroke swap: what of a model's answer
// may go into the person's field, and the smallest edit at the cursor that puts it there.
#include "typing/TypingBrain.h"
#include "typing/TypingBrainChars.h"

#include "format/UnicodeText.h"
#include "typing/KeyboardBrain.h"

#include <algorithm>
#include <memory>

#include <unicode/regex.h>

namespace murmelo::TypingBrain {

namespace ut = unicode_text;

namespace {

using namespace chars_of;

// Drops only ASCII apostrophes and leaves U+2019 in place, so "dont" and "don't" compare equal in
// the merge, split and line-up tests.
std::string bare(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c != '\'') out += c;
    }
    return out;
}
// A byte test for an ASCII "'s" ending on a word that is already lower-cased; a curly apostrophe
// does not count.
bool endsWithS(const std::string& lowerWord) {
    return lowerWord.size() >= 2 && lowerWord.compare(lowerWord.size() - 2, 2, "'s") == 0;
}
std::string stem(const std::string& lowerWord) { return lowerWord.substr(0, lowerWord.size() - 2); }
std::string upper(const std::string& s) { return ut::u8(ut::upper(ut::u16(s))); }

// Line breaks of every kind, a CR LF pair counted once: a model must not add one in any spelling.
int lineBreaks(const std::string& text) {
    int n = 0;
    for (const auto& g : chars(text)) {
        if (!g.isEmpty() && ut::isNewlineScalar(lead(g))) ++n;
    }
    return n;
}

}  // namespace

// ---- Proofread guard ----

std::vector<std::string> amounts(const std::string& text) {
    // Collects runs of digits, currency signs, percent, plus, minus, dots and commas, in text
    // order, and any other code point ends a run. Because the lists are compared in order, a
    // proofread may not change, add, drop or reorder an amount.
    std::vector<std::string> out;
    std::u32string run;
    auto isMark = [](char32_t c) { return c == U'$' || c == U'\u20AC' || c == U'\u00A3' || c == U'\u00A5' || c == U'%'; };
    auto isDigit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
    // Trailing dots and commas and leading commas are shed. A run is kept only if it holds a digit
    // or a money or percent sign, and a comma between two digits is removed: "$1,250." gives
    // "$1250", while a lone "-" or "." gives nothing.
    auto close = [&] {
        while (!run.empty() && (run.back() == U'.' || run.back() == U',')) run.pop_back();
        size_t a = 0;
        while (a < run.size() && run[a] == U',') ++a;
        run.erase(0, a);
        if (std::any_of(run.begin(), run.end(), [&](char32_t c) { return isDigit(c) || isMark(c); })) {
            std::u32string kept;
            for (size_t i = 0; i < run.size(); ++i) {
                if (run[i] == U',' && i > 0 && i + 1 < run.size() && isDigit(run[i - 1]) && isDigit(run[i + 1]))
                    continue;
                kept += run[i];
            }
            icu::UnicodeString u;
            for (char32_t c : kept) u.append(static_cast<UChar32>(c));
            out.push_back(ut::u8(u));
        }
        run.clear();
    };
    const icu::UnicodeString u = ut::u16(text);
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        const char32_t c = static_cast<char32_t>(u.char32At(i));
        if (isDigit(c) || isMark(c) || c == U'+' || c == U'-' || c == U'\u2212' || c == U'.' || c == U',') {
            run += c;
        } else {
            close();
        }
    }
    close();
    return out;
}

std::vector<std::string> stances(const std::string& text) {
    // Trailing spaces, end marks and closing quotes are stripped first, so a sentence-final "no."
    // gives plain "no" and a proofread may add or drop that stop.
    Chars c = chars(text);
    while (!c.empty() && (isWhite(c.back()) || isEndMark(c.back()) || isClosing(c.back()))) c.pop_back();
    const icu::UnicodeString u = ut::u16(str(c));
    UErrorCode status = U_ZERO_ERROR;
    // Compiled once per thread. The match ignores case and uses Unicode word bounds, so "No" and
    // "NO" both count. Group 1 takes a following comma, stop, colon, semicolon, bang, question
    // mark or dash, after optional spaces.
    thread_local std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString(u"\\bno\\b(?:\\s*([,.:;!?\u2014\u2013-]))?"), UREGEX_CASE_INSENSITIVE | UREGEX_UWORD,
        status));
    std::vector<std::string> out;
    if (!pattern) return out;
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(u, status));
    if (U_FAILURE(status)) return out;
    while (m->find(status) && U_SUCCESS(status)) {
        // "No, thanks" gives "no,", so a dropped or changed mark after "no" shows as a difference.
        std::string item = "no";
        if (m->start(1, status) >= 0) item += ut::u8(m->group(1, status));
        out.push_back(item);
    }
    return out;
}

std::optional<std::string> endMark(const std::string& text) {
    // Skips trailing spaces and closing quotes, then reads the run of end marks before them. Any
    // "?" in that run wins, otherwise the last mark counts: "Wait..." gives ".", and text with no
    // end mark gives nothing.
    const Chars c = chars(text);
    size_t k = c.size();
    while (k > 0 && (isWhite(c[k - 1]) || isClosing(c[k - 1]))) --k;
    size_t start = k;
    while (start > 0 && isEndMark(c[start - 1])) --start;
    if (start == k) return std::nullopt;
    for (size_t i = start; i < k; ++i) {
        if (is(c[i], u'?')) return std::string("?");
    }
    return ut::u8(c[k - 1]);
}

bool proofAllowed(const std::string& source, const std::string& output, const std::vector<std::string>& vocabulary,
                  const std::set<std::string>& kept, const std::map<std::string, std::string>& autoFixed,
                  const IsKnown& isKnown) {
    // Whole-text checks come first, and any failure rejects at once. They require the same count
    // of line breaks, the same digit runs in any order, the same amounts and "no" stances in
    // order, `keepsFacts`, and the same question status. Only then are the words aligned.
    const auto S = tokens(source);
    const auto O = tokens(output);
    if (O.empty()) return false;
    if (lineBreaks(output) != lineBreaks(source)) return false;
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    if (sorted(KeyboardBrain::digitRuns(source)) != sorted(KeyboardBrain::digitRuns(output))) return false;
    if (amounts(source) != amounts(output)) return false;
    if (!seams().noStanceCheck.load() && stances(source) != stances(output)) return false;
    if (!KeyboardBrain::keepsFacts({source}, output)) return false;
    if (const auto s = endMark(source)) {
        const bool q = *s == "?";
        const auto o = endMark(output);
        // Only a typed end mark is checked. "Fine." may become "Fine", but "Really?" may not lose
        // its mark, and a typed "." may not become "?".
        if (!o ? q : (*o == "?") != q) return false;
    }

    std::vector<std::string> sl(S.size()), ol(O.size());
    for (size_t i = 0; i < S.size(); ++i) sl[i] = lower(S[i]);
    for (size_t j = 0; j < O.size(); ++j) ol[j] = lower(O[j]);
    // Holds each typed word in lower case, plus the stem of each "'s" form, so a vocabulary name
    // counts as typed even when it was typed in the possessive.
    std::set<std::string> typed;
    for (const auto& w : sl) {
        typed.insert(w);
        if (endsWithS(w)) typed.insert(stem(w));
    }
    std::unordered_set<std::string> wide(kept.begin(), kept.end());
    std::set<std::string> protectedWords(kept.begin(), kept.end());
    std::set<std::string> asTypedCapitals;
    std::vector<std::vector<std::string>> entries;
    for (const auto& entry : vocabulary) {
        entries.push_back(tokens(entry));
        for (const auto& t : entries.back()) wide.insert(lower(t));
    }
    // Handles vocabulary tokens the person typed. A token outside the fix tables is protected. A
    // fixable all-capitals token of two or more characters must stay exactly as typed. A fixable
    // one-word entry is protected, and a fixable word inside a longer entry is left to the phrase
    // check below.
    for (const auto& words : entries) {
        for (const auto& t : words) {
            const std::string lt = lower(t);
            if (!typed.count(lt)) continue;
            if (!fixable().count(lt)) {
                protectedWords.insert(lt);
            } else if (chars(t).size() >= 2 && t == upper(t)) {
                asTypedCapitals.insert(t);
            } else if (words.size() == 1) {
                protectedWords.insert(lt);
            }
        }
    }
    // Slides each multi-word entry over the typed words. An exact match, whose last word may carry
    // "'s", protects every word. In an entry of three or more words, one word within edit distance
    // 1 protects the others and leaves that one free to be fixed, as with "new yorc times" for
    // "New York Times".
    std::vector<bool> covered(S.size(), false);
    for (const auto& words : entries) {
        const size_t m = words.size();
        if (m < 2 || S.size() < m) continue;
        std::vector<std::string> E;
        for (const auto& t : words) E.push_back(lower(t));
        for (size_t w = 0; w + m <= S.size(); ++w) {
            int misses = 0;
            size_t k = 0;
            for (size_t p = 0; p < m; ++p) {
                const std::string& t = sl[w + p];
                const bool match = t == E[p] || (p == m - 1 && endsWithS(t) && stem(t) == E[p]);
                if (!match) {
                    ++misses;
                    k = p;
                }
            }
            if (misses == 0) {
                for (size_t p = 0; p < m; ++p) covered[w + p] = true;
            } else if (misses == 1 && m >= 3) {
                const std::string& t = sl[w + k];
                const std::string word = k == m - 1 && endsWithS(t) ? stem(t) : t;
                if (distance(word, E[k]) <= 1) {
                    for (size_t p = 0; p < m; ++p) {
                        if (p != k) covered[w + p] = true;
                    }
                }
            }
        }
    }
    std::vector<bool> asTyped(S.size()), prot(S.size());
    for (size_t i = 0; i < S.size(); ++i) {
        asTyped[i] = asTypedCapitals.count(S[i]) ||
                     (endsWithS(sl[i]) && asTypedCapitals.count(S[i].substr(0, S[i].size() - 2)));
        prot[i] = covered[i] || protectedWords.count(sl[i]) || (endsWithS(sl[i]) && protectedWords.count(stem(sl[i]))) ||
                  asTyped[i];
    }

    // Least-cost alignment of the typed words with the answer's; moves never reorder.
    constexpr double none = 1e9;
    const size_t n = S.size(), m = O.size();
    // D[i][j] is the least cost of matching the first i typed words with the first j answer words,
    // and `none` means the cell is not reached. Every move raises i or j, so relaxing forward in
    // row order settles each cell before it is read.
    std::vector<std::vector<double>> D(n + 1, std::vector<double>(m + 1, none));
    D[0][0] = 0;
    auto relax = [&](size_t i, size_t j, double cost) { D[i][j] = std::min(D[i][j], cost); };
    for (size_t i = 0; i <= n; ++i) {
        for (size_t j = 0; j <= m; ++j) {
            const double c = D[i][j];
            if (c >= none) continue;
            if (i < n && j < m) {
                std::optional<double> cost;
                // An all-capitals vocabulary word may only reappear byte for byte.
                if (asTyped[i]) {
                    if (S[i] == O[j]) cost = 0.0;
                } else {
                    cost = wordFix(S[i], O[j], prot[i], wide, isKnown);
                    // `autoFixed` maps a lower-cased typed word to what autocorrection made of it.
                    // When that result is not a known word, a known answer word within one edit of
                    // it is free; otherwise the answer word is judged as a fix of the
                    // autocorrection.
                    if (!cost && !prot[i]) {
                        if (const auto a = autoFixed.find(sl[i]); a != autoFixed.end() && !isKnown(a->second)) {
                            if (isKnown(ol[j]) && distance(a->second, ol[j]) <= 1) {
                                cost = 0.0;
                            } else {
                                cost = wordFix(a->second, O[j], false, wide, isKnown);
                            }
                        }
                    }
                }
                if (cost) relax(i + 1, j + 1, c + *cost);
            }
            // When an unprotected word is dropped, a repeat of the word before it ("the the") goes
            // free, and a word from `dropWords` costs 1.
            if (i < n && !prot[i]) {
                if (i > 0 && sl[i - 1] == sl[i]) {
                    relax(i + 1, j, c);
                } else if (dropWords().count(sl[i])) {
                    relax(i + 1, j, c + 1);
                }
            }
            if (j < m && smallWords().count(ol[j])) relax(i, j + 1, c + 1);
            // Two typed words joined into one answer word, apostrophes ignored, cost 1 only when
            // both halves are known words.
            if (i + 1 < n && j < m && !prot[i] && !prot[i + 1] && bare(sl[i] + sl[i + 1]) == bare(ol[j])) {
                relax(i + 2, j + 1, c + (isKnown(sl[i]) && isKnown(sl[i + 1]) ? 1 : 0));
            }
            // An exact split of one typed word costs 1 for a known word and nothing for an unknown
            // one. An unknown word may also split free into a pair within one edit of it, or into
            // two known words it slips to.
            if (i < n && j + 1 < m && !prot[i]) {
                const std::string w = bare(sl[i]);
                const std::string p = bare(ol[j] + ol[j + 1]);
                if (w == p) {
                    relax(i + 1, j + 2, c + (isKnown(sl[i]) ? 1 : 0));
                } else if (!isKnown(sl[i]) && (distance(w, p) <= 1 || (isKnown(ol[j]) && isKnown(ol[j + 1]) &&
                                                                         fingerSlip(w, p)))) {
                    relax(i + 1, j + 2, c);
                }
            }
        }
    }
    // Up to 19 typed words allow a total cost of 1, so one added small word passes but two do not.
    // With 20 or more words, the budget is 2.
    const double budget = (n > 19 || seams().wideBudget.load()) ? 2 : 1;
    return D[n][m] <= budget;
}

// ---- Live guard, sentence capital and swap edit ----

namespace {

// Two words line up when they are equal ignoring case and ASCII apostrophes, or share a look-alike
// or other-form group. At three or more characters they also line up when the slip cost stays
// within the length's allowance; shorter words must pass one of the first two tests.
bool linesUp(const std::string& a, const std::string& b) {
    const std::string la = lower(a), lb = lower(b);
    if (bare(la) == bare(lb)) return true;
    if (sameGroup(lookAlikes(), la, lb) || sameGroup(otherForms(), la, lb)) return true;
    const int len = static_cast<int>(chars(la).size());
    return len >= 3 && slip(la, lb, 1) <= allowance(len);
}

std::string trimmedBy(const std::string& s, bool (*drop)(const icu::UnicodeString&)) {
    Chars c = chars(s);
    size_t a = 0, b = c.size();
    while (a < b && drop(c[a])) ++a;
    while (b > a && drop(c[b - 1])) --b;
    return str(c, a, b);
}

}  // namespace

Text liveAllowed(const std::string& source, const std::string& output, const std::vector<std::string>& vocabulary,
                 const std::set<std::string>& kept, const IsKnown& isKnown) {
    // The answer is trimmed of whitespace and sheds trailing end marks until one equals the typed
    // text's last character. It gains a comma when the typed text ends in one, and must then be
    // one line, against at least two typed words.
    const Chars src = chars(source);
    const bool endsComma = !src.empty() && is(src.back(), u',');
    Chars ans = chars(trimmedBy(output, [](const icu::UnicodeString& g) { return isWhite(g); }));
    while (!ans.empty() && isEndMark(ans.back()) && !(!src.empty() && src.back() == ans.back())) ans.pop_back();
    if (endsComma && !(!ans.empty() && is(ans.back(), u','))) ans.emplace_back(u',');
    std::string answer = str(ans);
    if (answer.empty() || answer.find('\n') != std::string::npos) return std::nullopt;
    const auto A = tokens(source);
    auto B = tokens(answer);
    if (A.empty() || B.empty() || A.size() == 1) return std::nullopt;
    // These are the last words, still being typed: one of them when only two words were typed,
    // otherwise `liveRightContext`.
    const size_t k = A.size() == 2 ? 1 : static_cast<size_t>(liveRightContext);
    if (B.size() < k) return std::nullopt;
    bool allLineUp = true;
    for (size_t p = 0; p < k; ++p) {
        if (!linesUp(A[A.size() - k + p], B[B.size() - k + p])) allLineUp = false;
    }
    if (!allLineUp && B.size() > A.size()) {
        // The model went on past the typed words: keep only what stands for them.
        if (const auto cut = wordStart(answer, static_cast<int>(B.size() - A.size()))) {
            // Cuts the answer at the start `wordStart` gives for the surplus word count. Spaces,
            // but not line breaks, are then trimmed from both ends, then trailing commas,
            // semicolons, colons and end marks, and the typed comma is put back.
            Chars c = chars(str(chars(answer), 0, static_cast<size_t>(cut->value)));
            std::string t = trimmedBy(str(c), [](const icu::UnicodeString& g) {
                return isWhite(g) && !ut::isNewlineScalar(lead(g));
            });
            c = chars(t);
            while (!c.empty() && (is(c.back(), u',') || is(c.back(), u';') || is(c.back(), u':') ||
                                  isEndMark(c.back())))
                c.pop_back();
            if (endsComma) c.emplace_back(u',');
            answer = str(c);
            B = tokens(answer);
        }
    }
    if (B.empty() || B.size() > A.size() + 2) return std::nullopt;
    const auto sa = wordStart(source, static_cast<int>(k));
    const auto aa = wordStart(answer, static_cast<int>(k));
    if (!sa || !aa) return std::nullopt;
    const Chars ac = chars(answer);
    const std::string typedTail = str(src, static_cast<size_t>(sa->value));
    const std::string answerTail = str(ac, static_cast<size_t>(aa->value));
    const auto tt = tokens(typedTail), at = tokens(answerTail);
    // The typed last words and the answer's must pair up one for one, and each pair must line up.
    if (tt.size() != at.size()) return std::nullopt;
    for (size_t p = 0; p < tt.size(); ++p) {
        if (!linesUp(tt[p], at[p])) return std::nullopt;
    }
    // Keeps the answer's head but puts the typed tail back verbatim, so a live pass never alters
    // the words in progress. The result must still pass the proofread guard, with no
    // autocorrection map.
    const std::string candidate = str(ac, 0, static_cast<size_t>(aa->value)) + typedTail;
    if (proofAllowed(source, candidate, vocabulary, kept, {}, isKnown)) return candidate;
    return std::nullopt;
}

std::string capitalizedStart(const std::string& text) {
    const Chars c = chars(text);
    // Skips opening quotes and brackets. The letter after them is upper-cased only when it is
    // lower case and no later letter of its word is upper case, so "hello becomes "Hello while
    // "mRNA" stays.
    size_t i = 0;
    while (i < c.size() && (is(c[i], u'"') || is(c[i], u'\'') || is(c[i], u'(') || is(c[i], u'\u201C') ||
                            is(c[i], u'\u2018')))
        ++i;
    if (i == c.size() || !isLetter(c[i]) || !ut::isLowercase(lead(c[i]))) return text;
    for (size_t k = i + 1; k < c.size() && (isLetter(c[k]) || isNumber(c[k])); ++k) {
        if (ut::isUppercase(lead(c[k]))) return text;
    }
    return str(c, 0, i) + ut::u8(ut::upper(c[i])) + str(c, i + 1);
}

std::optional<SwapEdit> proofSwap(const Text& before, const std::string& sent, const std::string& corrected) {
    // Finds the sent text exactly once in the field. What follows it must be plain, at most
    // `maxTail` characters, and start with whitespace; what precedes it must be a space, quote or
    // bracket.
    if (!before || sent.empty() || sent == corrected) return std::nullopt;
    const Chars b = chars(*before), s = chars(sent);
    if (s.empty() || s.size() > b.size()) return std::nullopt;
    auto at = [&](size_t p) { return std::equal(s.begin(), s.end(), b.begin() + static_cast<long>(p)); };
    std::optional<size_t> first, last;
    for (size_t p = 0; p + s.size() <= b.size(); ++p) {
        if (at(p)) {
            first = p;
            break;
        }
    }
    for (size_t p = b.size() - s.size() + 1; p-- > 0;) {
        if (at(p)) {
            last = p;
            break;
        }
    }
    if (!first || *first != *last) return std::nullopt;  // absent, or there twice: which one is unclear
    const size_t pos = *first;
    const Chars tail(b.begin() + static_cast<long>(pos + s.size()), b.end());
    if (static_cast<int>(tail.size()) > maxTail) return std::nullopt;
    if (!isPlain(sent + str(tail) + corrected)) return std::nullopt;
    if (!tail.empty() && !isWhite(tail.front())) return std::nullopt;
    if (pos > 0) {
        const auto& g = b[pos - 1];
        if (!(isWhite(g) || is(g, u'"') || is(g, u'\'') || is(g, u'(') || is(g, u'\u201C'))) return std::nullopt;
    }
    Chars oldText = s, newText = chars(corrected);
    oldText.insert(oldText.end(), tail.begin(), tail.end());
    newText.insert(newText.end(), tail.begin(), tail.end());
    size_t e = 0;
    while (e < oldText.size() && e < newText.size() && oldText[e] == newText[e]) ++e;
    return SwapEdit{CharIndex(static_cast<int>(oldText.size() - e)), str(newText, e)};
}

}  // namespace murmelo::TypingBrain
