/*
 * Works on typed text to: split a typed log into sentences and words, pick the recent sentence or
 * stretch to send for a proofread or live pass, score how far a typed word is from a candidate on
 * a QWERTY layout, hold word tables of look-alikes and common fixes, spot a retype from a
 * before/after text pair, and choose an autocorrection for the word before the cursor. Text is
 * handled as Chars, a list of graphemes from chars(), so CharIndex values count graphemes, not
 * bytes. Process-wide flags in seams() switch some of the costs. Both target pickers require the
 * field text to end with the chosen text plus whatever was typed after it.
 */
#include "typing/TypingBrain.h"
#include "typing/TypingBrainChars.h"

#include "format/UnicodeText.h"
#include "typing/KeyboardBrain.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace murmelo::TypingBrain {

namespace ut = unicode_text;

namespace {

using namespace chars_of;
// A joiner counts as part of a word only between two letters or digits; see wordStart.
bool isJoiner(const icu::UnicodeString& g) { return is(g, u'-') || is(g, u':') || is(g, u'.') || is(g, u'/'); }
bool isWordChar(const icu::UnicodeString& g) { return isLetter(g) || isNumber(g) || isApostrophe(g); }

// Length in graphemes, not bytes or UTF-16 units.
int length(const std::string& s) { return static_cast<int>(chars(s).size()); }
bool endsWithChars(const Chars& whole, const Chars& part) { return ut::hasSuffixChars(whole, part); }
Chars concat(const Chars& a, const Chars& b) {
    Chars out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Walks code points rather than graphemes, so a digit anywhere in the text counts.
bool holdsNumber(const std::string& s) {
    const icu::UnicodeString u = ut::u16(s);
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        if (ut::isNumber(u.char32At(i))) return true;
    }
    return false;
}
// Works byte by byte, which is sound for UTF-8 because no multi-byte sequence contains the byte
// for '. A U+2019 apostrophe is kept.
std::string withoutApostrophes(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c != '\'') out += c;
    }
    return out;
}
bool endsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// A function-local static, so the whole process shares one Seams. Its flags are read with load()
// inside slip, distance and autocorrection.
Seams& seams() {
    static Seams s;
    return s;
}

// Sums the UTF-16 units of the last count graphemes, with count clamped to 0..size. For example,
// "a👍" with count 1 gives 2, because the emoji is a surrogate pair.
Utf16Index utf16Units(const std::string& text, CharIndex count) {
    const Chars c = chars(text);
    const size_t n = static_cast<size_t>(std::clamp(count.value, 0, static_cast<int>(c.size())));
    int units = 0;
    for (size_t i = c.size() - n; i < c.size(); ++i) units += c[i].length();
    return Utf16Index(units);
}

// ---- Sentences, words and targets ----

std::vector<CharIndex> sentenceEnds(const Chars& c, bool atEnd) {
    // Returns grapheme indexes just past each sentence end. An end is a run of end marks, plus any
    // closing marks, followed by whitespace; a line break also ends a sentence. Example: in "Pay
    // 3.5 to J. Now" the first dot is followed by "5" and the second sits after a single letter,
    // so no end is found.
    std::vector<CharIndex> ends;
    const int n = static_cast<int>(c.size());
    int i = 0;
    while (i < n) {
        if (isEndMark(c[i])) {
            int j = i + 1;
            while (j < n && isEndMark(c[j])) ++j;
            if (j == n) {
                // A mark at the very end of the text counts as an end only when atEnd is set;
                // otherwise scanning stops there.
                if (!atEnd) break;
            } else {
                while (j < n && isClosing(c[j])) ++j;
                if (j < n && !isWhite(c[j])) {  // a decimal point, a dot inside an address
                    i = j;
                    continue;
                }
                if (j == n && !atEnd) break;
            }
            // A lone period with no closing mark after it ends nothing when it follows a single
            // letter (an initial), a title or an abbreviation, as judged by KeyboardBrain.
            if (j == i + 1 && is(c[i], u'.')) {
                int k = i;
                while (k > 0 && isLetter(c[k - 1])) --k;
                const std::string run = lower(str(c, k, i));
                if (i - k == 1 || KeyboardBrain::isTitle(run) || KeyboardBrain::isAbbreviation(run)) {
                    i = j;
                    continue;
                }
            }
            ends.emplace_back(j);
            i = j;
            continue;
        }
        // The end is the index of the break itself. The check against the last entry stops
        // "Done.\nNext" from recording 5 twice: once from the period and once from the newline.
        if (is(c[i], u'\n') && i > 0 && !isWhite(c[i - 1])) {
            if (ends.empty() || ends.back().value != i) ends.emplace_back(i);
        }
        ++i;
    }
    return ends;
}

std::vector<CharIndex> sentenceEnds(const std::string& text, bool atEnd) { return sentenceEnds(chars(text), atEnd); }

// Pieces are runs of letters, digits and apostrophes, with U+2019 turned into '. Apostrophes at
// either end of a piece are trimmed, so "'tis" becomes "tis". A piece made only of apostrophes is
// dropped. Any other character, hyphens included, splits.
std::vector<std::string> tokens(const std::string& text) {
    std::vector<std::string> out;
    std::string piece;
    auto flush = [&] {
        const size_t a = piece.find_first_not_of('\'');
        if (a != std::string::npos) {
            const size_t b = piece.find_last_not_of('\'');
            out.push_back(piece.substr(a, b - a + 1));
        }
        piece.clear();
    };
    for (const auto& g : chars(text)) {
        if (is(g, u'\u2019') || is(g, u'\'')) {
            piece += '\'';
        } else if (isLetter(g) || isNumber(g)) {
            piece += ut::u8(g);
        } else {
            flush();
        }
    }
    flush();
    return out;
}

// Counts words from the end, with 1 meaning the last word. A fromEnd of zero or less returns the
// text length, and too few words returns nothing. Example: in "see e-mail", fromEnd 1 gives 4,
// because the hyphen between letters keeps "e-mail" whole.
std::optional<CharIndex> wordStart(const std::string& text, int fromEnd) {
    const Chars c = chars(text);
    const int n = static_cast<int>(c.size());
    if (fromEnd <= 0) return CharIndex(n);
    auto inWord = [&](int k) {
        if (isWordChar(c[k])) return true;
        return isJoiner(c[k]) && k > 0 && k + 1 < n && (isLetter(c[k - 1]) || isNumber(c[k - 1])) &&
               (isLetter(c[k + 1]) || isNumber(c[k + 1]));
    };
    int i = n;
    int counted = 0;
    while (true) {
        while (i > 0 && !inWord(i - 1)) --i;
        if (i == 0) return std::nullopt;
        while (i > 0 && inWord(i - 1)) --i;
        if (++counted == fromEnd) return CharIndex(i);
    }
}

// A code point passes when it is at most U+024F (Latin through Latin Extended-B), lies in the
// general-punctuation range U+2010 to U+2027 (dashes, curly quotes, ellipsis), or is the euro
// sign. Emoji or CJK text therefore fails.
bool isPlain(const std::string& text) {
    const icu::UnicodeString u = ut::u16(text);
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        const UChar32 c = u.char32At(i);
        if (c <= 0x024F || (c >= 0x2010 && c <= 0x2027) || c == 0x20AC) continue;
        return false;
    }
    return true;
}

namespace {

// Whether the text before a target, once the target is taken off, ends where a sentence could begin:
// for a proofread, after a line break, an end mark, a colon or a closing mark; for a live pass, after
// a line break or an end mark with any closing marks after it.
bool startsFresh(const Chars& before, size_t cut, bool proof) {
    // Only plain spaces before the cut are skipped. Nothing left before them counts as a fresh
    // start.
    size_t k = cut;
    while (k > 0 && is(before[k - 1], u' ')) --k;
    if (k == 0) return true;
    const auto& g = before[k - 1];
    if (is(g, u'\n')) return true;
    if (proof) {
        return is(g, u'.') || is(g, u'?') || is(g, u'!') || is(g, u':') || is(g, u'"') || is(g, u'\'') ||
               is(g, u')') || is(g, u'\u201D');
    }
    while (k > 0 && isClosing(before[k - 1])) --k;
    return k > 0 && isEndMark(before[k - 1]);
}

}  // namespace

Text proofTarget(const Text& before, const std::string& typedLog, const std::set<std::string>& done, bool atEnd,
                 bool cut) {
    // Picks the last finished sentence of the log, or the one before it when the last has fewer
    // than two words. A sentence that is too long, too wordy, not plain, already in done, or
    // followed by more than maxTail typed graphemes gives nothing, as does a field text that does
    // not end with sentence plus tail.
    if (!before || typedLog.empty()) return std::nullopt;
    const Chars log = chars(typedLog);
    const auto ends = sentenceEnds(log, atEnd);
    if (ends.empty()) return std::nullopt;
    for (int tries = 0, e = static_cast<int>(ends.size()) - 1; tries < 2 && e >= 0; ++tries, --e) {
        // The sentence runs from the previous end, or the start of the log, up to this end, with
        // leading whitespace removed.
        size_t start = e > 0 ? static_cast<size_t>(ends[e - 1].value) : 0;
        const size_t end = static_cast<size_t>(ends[e].value);
        while (start < end && isWhite(log[start])) ++start;
        const Chars sentenceChars(log.begin() + static_cast<long>(start), log.begin() + static_cast<long>(end));
        const Chars tail(log.begin() + static_cast<long>(end), log.end());
        if (static_cast<int>(tail.size()) > maxTail) return std::nullopt;
        const std::string sentence = str(sentenceChars);
        const auto words = tokens(sentence);
        if (words.size() < 2) continue;
        const Chars whole = concat(sentenceChars, tail);
        if (static_cast<int>(sentenceChars.size()) > maxTargetChars || !isPlain(str(whole)) || done.count(sentence) ||
            static_cast<int>(words.size()) > maxTargetWords)
            return std::nullopt;
        const Chars b = chars(*before);
        if (!endsWithChars(b, whole)) return std::nullopt;
        // With an earlier end in the log, the log itself shows where this sentence starts. For the
        // first sentence, cut returns nothing, and otherwise the field text before it must look
        // like a sentence start.
        if (e > 0) return sentence;
        if (cut) return std::nullopt;
        if (startsFresh(b, b.size() - whole.size(), true)) return sentence;
        return std::nullopt;
    }
    return std::nullopt;
}

Text liveTarget(const Text& before, const std::string& typedLog, const std::set<std::string>& done, bool cut) {
    // Takes the stretch typed since the last sentence end, while typing. Both the log and the
    // field text must end in a space, and the stretch must end in a letter, digit, apostrophe or
    // comma. It needs between liveMinWords and maxTargetWords words and at most maxTargetChars
    // graphemes.
    if (!before) return std::nullopt;
    const Chars log = chars(typedLog);
    const Chars b = chars(*before);
    if (log.empty() || b.empty() || !is(log.back(), u' ') || !is(b.back(), u' ')) return std::nullopt;
    const auto ends = sentenceEnds(log, false);
    size_t start = ends.empty() ? 0 : static_cast<size_t>(ends.back().value);
    while (start < log.size() && isWhite(log[start])) ++start;
    // Right after an end mark and its spaces, the stretch is empty, because the space makes
    // sentenceEnds record that mark.
    if (start >= log.size()) return std::nullopt;
    size_t end = log.size();
    while (end > start && is(log[end - 1], u' ')) --end;
    const auto& last = log[end - 1];
    if (!(isLetter(last) || isNumber(last) || isApostrophe(last) || is(last, u','))) return std::nullopt;
    const Chars stretchChars(log.begin() + static_cast<long>(start), log.begin() + static_cast<long>(end));
    const Chars tail(log.begin() + static_cast<long>(end), log.end());
    const std::string stretch = str(stretchChars);
    const auto words = tokens(stretch);
    if (static_cast<int>(words.size()) < liveMinWords || static_cast<int>(words.size()) > maxTargetWords ||
        static_cast<int>(stretchChars.size()) > maxTargetChars)
        return std::nullopt;
    const Chars whole = concat(stretchChars, tail);
    if (!isPlain(str(whole)) || done.count(stretch)) return std::nullopt;
    if (!endsWithChars(b, whole)) return std::nullopt;
    if (!ends.empty()) return stretch;
    if (cut) return std::nullopt;
    if (startsFresh(b, b.size() - whole.size(), false)) return stretch;
    return std::nullopt;
}

// ---- Keyboard geometry and typing distances ----

namespace {

// The same adjacency is kept twice: as string maps for callers, and as 26 by 26 tables for quick
// checks. A pair is near when its squared distance is at most 1.6, and touching at 2.0.
struct KeyTables {
    std::map<std::string, std::set<std::string>> neighbors, touching;
    std::array<std::array<bool, 26>, 26> near{}, touch{};
};

const KeyTables& keys() {
    // Built once, on first use. Keys sit one unit apart, with rows shifted 0, 0.5 and 1.5 keys.
    // Example: s is at (1.5,1) and x at (2.5,2), so d² is 2, which makes them touching but not
    // near; s and z give d² of 1, which makes them both.
    static const KeyTables t = [] {
        KeyTables k;
        const std::array<std::pair<const char*, double>, 3> rows = {
            {{"qwertyuiop", 0.0}, {"asdfghjkl", 0.5}, {"zxcvbnm", 1.5}}};
        std::array<std::pair<double, double>, 26> pos{};
        for (int r = 0; r < 3; ++r) {
            const std::string row = rows[r].first;
            for (size_t i = 0; i < row.size(); ++i) pos[row[i] - 'a'] = {rows[r].second + double(i), double(r)};
        }
        for (int a = 0; a < 26; ++a) {
            const std::string ka(1, char('a' + a));
            k.neighbors[ka];
            k.touching[ka];
            for (int b = 0; b < 26; ++b) {
                if (a == b) continue;
                const double dx = pos[a].first - pos[b].first, dy = pos[a].second - pos[b].second;
                const double d2 = dx * dx + dy * dy;
                const std::string kb(1, char('a' + b));
                if (d2 <= 1.6) {
                    k.neighbors[ka].insert(kb);
                    k.near[a][b] = true;
                }
                if (d2 <= 2.0) {
                    k.touching[ka].insert(kb);
                    k.touch[a][b] = true;
                }
            }
        }
        return k;
    }();
    return t;
}

// Only a single lower-case ASCII letter maps to 0 to 25. Anything else, capitals included, gives
// -1, which isNear and isTouching treat as not adjacent.
int keyOf(const icu::UnicodeString& g) {
    if (g.length() != 1) return -1;
    const char16_t c = g.charAt(0);
    return c >= u'a' && c <= u'z' ? c - u'a' : -1;
}
// Whether `other` is in the key map of `key`.
bool isNear(const icu::UnicodeString& key, const icu::UnicodeString& other) {
    const int a = keyOf(key), b = keyOf(other);
    return a >= 0 && b >= 0 && keys().near[a][b];
}
bool isTouching(const icu::UnicodeString& key, const icu::UnicodeString& other) {
    const int a = keyOf(key), b = keyOf(other);
    return a >= 0 && b >= 0 && keys().touch[a][b];
}

}  // namespace

const std::map<std::string, std::set<std::string>>& neighbors() { return keys().neighbors; }
const std::map<std::string, std::set<std::string>>& touching() { return keys().touching; }

// Lower-cases the word and turns U+2019 into ', so "Don’t" and "don't" give equal graphemes.
Chars normalised(const std::string& word) {
    icu::UnicodeString u = ut::lower(ut::u16(word));
    u.findAndReplace(icu::UnicodeString(u'\u2019'), icu::UnicodeString(u'\''));
    return ut::graphemes(u);
}

// Requires equal length of at least 3, at least one differing position, and no more than
// (length+1)/2 of them, each a touching pair. Example: "tge" and "the" differ once, g against h,
// with d² of 1, so the result is true.
bool fingerSlip(const std::string& typed, const std::string& other) {
    const Chars t = normalised(typed), o = normalised(other);
    if (t.size() != o.size() || t.size() < 3) return false;
    std::vector<size_t> diff;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != o[i]) diff.push_back(i);
    }
    if (diff.empty() || 2 * diff.size() > t.size() + 1) return false;
    for (size_t i : diff) {
        if (!isTouching(t[i], o[i])) return false;
    }
    return true;
}

double slip(const std::string& typed, const std::string& candidate, double farKey) {
    const Chars t = normalised(typed), c = normalised(candidate);
    const size_t n = t.size(), m = c.size();
    if (t == c) return 0;
    // When one side is empty, the result is the other side's grapheme count, unweighted.
    if (n == 0 || m == 0) return double(std::max(n, m));
    auto extra = [&](size_t i) {
        if (i > 0 && t[i] == t[i - 1]) return 0.6;
        if (i > 0 && isNear(t[i], t[i - 1])) return 0.7;
        if (i + 1 < n && isNear(t[i], t[i + 1])) return 0.7;
        return 1.0;
    };
    auto missing = [&](size_t k) {
        if (is(c[k], u'\'')) return seams().fullApostropheCost.load() ? 0.9 : 0.1;
        if (k > 0 && c[k] == c[k - 1]) return 0.6;
        return 0.9;
    };
    auto typedFor = [&](size_t i, size_t k) {
        if (t[i] == c[k]) return 0.0;
        if (isNear(t[i], c[k])) return 0.55;
        return farKey;
    };
    const bool swaps = !seams().slipWithoutSwap.load();
    std::vector<std::vector<double>> d(n + 1, std::vector<double>(m + 1, 0.0));
    for (size_t i = 0; i < n; ++i) d[i + 1][0] = d[i][0] + extra(i);
    for (size_t k = 0; k < m; ++k) d[0][k + 1] = d[0][k] + missing(k);
    for (size_t i = 1; i <= n; ++i) {
        for (size_t k = 1; k <= m; ++k) {
            double best = d[i - 1][k - 1] + typedFor(i - 1, k - 1);
            best = std::min(best, d[i][k - 1] + missing(k - 1));
            best = std::min(best, d[i - 1][k] + extra(i - 1));
            if (swaps && i >= 2 && k >= 2 && t[i - 1] == c[k - 2] && t[i - 2] == c[k - 1] && t[i - 1] != t[i - 2])
                best = std::min(best, d[i - 2][k - 2] + 0.6);
            d[i][k] = best;
        }
    }
    return d[n][m];
}

// Unweighted edit distance over normalised graphemes, where an adjacent swap counts as one edit.
// It keeps three rolling rows instead of a full table. Example: "teh" to "the" gives 1.
int distance(const std::string& a, const std::string& b) {
    const Chars s = normalised(a), t = normalised(b);
    const size_t n = s.size(), m = t.size();
    if (n == 0) return static_cast<int>(m);
    if (m == 0) return static_cast<int>(n);
    const bool old = seams().oldTransposition.load();
    std::vector<int> twoBack(m + 1), previous(m + 1), current(m + 1);
    for (size_t k = 0; k <= m; ++k) previous[k] = static_cast<int>(k);
    for (size_t i = 1; i <= n; ++i) {
        current[0] = static_cast<int>(i);
        for (size_t k = 0; k < m; ++k) {
            int cell = previous[k] + (s[i - 1] == t[k] ? 0 : 1);
            cell = std::min({cell, current[k] + 1, previous[k + 1] + 1});
            if (i >= 2 && k >= 1 && s[i - 1] == t[k - 1] && s[i - 2] == t[k]) {
                // Two letters typed in the wrong order are one edit: from the cell two rows and two
                // columns back. The older rule read the previous row's diagonal with nothing added,
                // which lets a swap next to another change go uncounted.
                cell = std::min(cell, old ? previous[k] : twoBack[k - 1] + 1);
            }
            current[k + 1] = cell;
        }
        // twoBack must be saved before previous is overwritten, because the swap step reads the
        // row from two graphemes back.
        twoBack = previous;
        previous = current;
    }
    return previous[m];
}

// The slip budget grows with length in graphemes: under 4 gives 0.6, 4 to 5 gives 1.0, 6 to 8
// gives 1.5, and longer gives 2.0.
double allowance(int length) {
    if (length < 4) return 0.6;
    if (length <= 5) return 1.0;
    if (length <= 8) return 1.5;
    return 2.0;
}

// ---- Word tables ----

const std::vector<std::set<std::string>>& lookAlikes() {
    // Groups of words that get mixed up. wordFix scores a change within one group as 0.0.
    static const std::vector<std::set<std::string>> t = {
        {"their", "there", "they're"}, {"your", "you're"},    {"to", "too"},           {"then", "than"},
        {"a", "an"},                   {"who", "whom"},       {"whose", "who's"},      {"affect", "effect"},
        {"lose", "loose"},             {"accept", "except"},  {"hear", "here"},        {"weather", "whether"},
        {"passed", "past"},            {"were", "we're", "where"}, {"quite", "quiet"}, {"advice", "advise"},
        {"principal", "principle"},    {"by", "buy", "bye"},  {"peace", "piece"},      {"its", "it's", "ts"},
        {"lets", "let's"},             {"you", "yo"},
    };
    return t;
}

const std::vector<std::set<std::string>>& otherForms() {
    // Grammatical variants. wordFix scores a change within one group as 0.5. "of" sits in two
    // groups, and sameGroup tests each group on its own.
    static const std::vector<std::set<std::string>> t = {
        {"is", "are"},     {"was", "were"},   {"has", "have"},   {"do", "does"},
        {"dont", "doesn't", "don't", "doesnt"}, {"this", "these"}, {"of", "have"}, {"of", "off"},
        {"you", "your"},   {"me", "my"},      {"he's", "his"},   {"saw", "seen"},
        {"did", "done"},   {"went", "gone"},  {"came", "come"},  {"ran", "run"},
        {"gave", "given"}, {"took", "taken"}, {"wrote", "written"}, {"ate", "eaten"},
        {"choose", "chose"}, {"lead", "led"},
    };
    return t;
}

const std::unordered_set<std::string>& smallWords() {
    static const std::unordered_set<std::string> t = {"a",  "an",   "the", "to", "of", "is", "are",
                                                      "am", "be", "have", "do", "i",  "it"};
    return t;
}

const std::unordered_set<std::string>& dropWords() {
    static const std::unordered_set<std::string> t = {"a", "an", "the", "to", "of"};
    return t;
}

// The union of the small and drop words and of every word in both group tables. When mine is set,
// wordFix refuses changes that touch any of them.
const std::unordered_set<std::string>& fixable() {
    static const std::unordered_set<std::string> t = [] {
        std::unordered_set<std::string> s(smallWords().begin(), smallWords().end());
        s.insert(dropWords().begin(), dropWords().end());
        for (const auto* table : {&lookAlikes(), &otherForms()}) {
            for (const auto& group : *table) s.insert(group.begin(), group.end());
        }
        return s;
    }();
    return t;
}

const std::map<std::string, std::string>& fixes() {
    // Keys are lower-case typed forms, and values are the corrections with their own casing.
    // "alot" maps to two words.
    static const std::map<std::string, std::string> t = {
        // Missing apostrophes and the lone i.
        {"i", "I"}, {"im", "I'm"}, {"ive", "I've"}, {"i'm", "I'm"}, {"i'll", "I'll"}, {"i've", "I've"},
        {"i'd", "I'd"}, {"dont", "don't"}, {"doesnt", "doesn't"}, {"didnt", "didn't"}, {"cant", "can't"},
        {"couldnt", "couldn't"}, {"wouldnt", "wouldn't"}, {"shouldnt", "shouldn't"}, {"wont", "won't"},
        {"isnt", "isn't"}, {"arent", "aren't"}, {"wasnt", "wasn't"}, {"werent", "weren't"}, {"hasnt", "hasn't"},
        {"havent", "haven't"}, {"hadnt", "hadn't"}, {"mustnt", "mustn't"}, {"aint", "ain't"},
        {"youre", "you're"}, {"youve", "you've"}, {"youll", "you'll"}, {"youd", "you'd"},
        {"theyre", "they're"}, {"theyve", "they've"}, {"theyll", "they'll"}, {"theyd", "they'd"},
        {"weve", "we've"}, {"thats", "that's"}, {"whats", "what's"}, {"heres", "here's"},
        {"theres", "there's"}, {"wheres", "where's"}, {"hes", "he's"}, {"shes", "she's"}, {"whos", "who's"},
        {"itll", "it'll"}, {"itd", "it'd"}, {"yall", "y'all"}, {"oclock", "o'clock"},
        {"couldve", "could've"}, {"wouldve", "would've"}, {"shouldve", "should've"},
        // Common misspellings.
        {"teh", "the"}, {"hte", "the"}, {"adn", "and"}, {"nad", "and"}, {"taht", "that"}, {"thta", "that"},
        {"thier", "their"}, {"wich", "which"}, {"whcih", "which"}, {"becuase", "because"},
        {"beacuse", "because"}, {"recieve", "receive"}, {"recieved", "received"}, {"definately", "definitely"},
        {"seperate", "separate"}, {"occured", "occurred"}, {"untill", "until"}, {"alot", "a lot"},
        {"tommorow", "tomorrow"}, {"tomorow", "tomorrow"}, {"wierd", "weird"}, {"acheive", "achieve"},
        {"adress", "address"}, {"calender", "calendar"}, {"truely", "truly"}, {"goverment", "government"},
        {"accomodate", "accommodate"}, {"embarass", "embarrass"}, {"occassion", "occasion"},
        {"recomend", "recommend"}, {"reccomend", "recommend"}, {"sucess", "success"},
        {"succesful", "successful"}, {"neccessary", "necessary"}, {"necesary", "necessary"},
        {"agian", "again"}, {"freind", "friend"}, {"beleive", "believe"}, {"peice", "piece"},
        {"thnaks", "thanks"}, {"thansk", "thanks"}, {"pelase", "please"}, {"plase", "please"},
        {"jsut", "just"}, {"waht", "what"}, {"woudl", "would"}, {"coudl", "could"}, {"shoudl", "should"},
        {"abotu", "about"}, {"wiht", "with"}, {"yuo", "you"}, {"nto", "not"}, {"cna", "can"},
        {"ahve", "have"}, {"hvae", "have"},
    };
    return t;
}

// True only when both words sit in the same group; one word twice in a group also counts.
bool sameGroup(const std::vector<std::set<std::string>>& table, const std::string& a, const std::string& b) {
    for (const auto& group : table) {
        if (group.count(a) && group.count(b)) return true;
    }
    return false;
}

// ---- Word fixes and retype detection ----

std::optional<double> wordFix(const std::string& typed, const std::string& output, bool mine,
                              const std::unordered_set<std::string>& reach, const IsKnown& isKnown) {
    // Returns 0.0 or 0.5 for an accepted change and nothing otherwise, after lower-casing both
    // sides. Any digit refuses. With mine set, only an apostrophe-only change outside fixable()
    // passes.
    const std::string t = lower(typed), o = lower(output);
    if (t == o) return 0.0;
    if (holdsNumber(t) || holdsNumber(o)) return std::nullopt;
    const std::string bareT = withoutApostrophes(t), bareO = withoutApostrophes(o);
    if (mine) {
        if (fixable().count(t) || fixable().count(o)) return std::nullopt;
        if (bareT == bareO) return 0.0;
        return std::nullopt;
    }
    if (sameGroup(lookAlikes(), t, o)) return 0.0;
    // From here on the words differ by more than apostrophes. Look-alikes have already passed,
    // other forms and s/es plurals give 0.5, and a typed word that isKnown accepts is refused.
    if (bareT != bareO) {
        if (sameGroup(otherForms(), t, o)) return 0.5;
        if (t + "s" == o || o + "s" == t || t + "es" == o || o + "es" == t) return 0.5;
        if (isKnown(t)) return std::nullopt;
        const int lt = length(t), lo = length(o);
        // For a long typed word, far keys cost 9, so a small score means only near keys, swaps and
        // extra or missing letters. It must also stay within 1.1 times the plain edit count.
        // Example: "meetign" to a known "meeting" costs 0.6, under both 2.5 and 1.1.
        if (lt >= 6 && isKnown(o) && ut::firstGrapheme(ut::u16(t)) == ut::firstGrapheme(ut::u16(o)) && lo + 1 >= lt) {
            const double far = slip(t, o, 9);
            if (far <= (lt >= 9 ? 3.0 : 2.5) && far <= 1.1 * distance(t, o)) return 0.0;
        }
        if (!isKnown(o) && !reach.count(o) && !(endsWith(o, "'s") && reach.count(o.substr(0, o.size() - 2))))
            return std::nullopt;
        // Example: "tge" to "the" costs 0.55 for the near g and h, within allowance(3) of 0.6.
        if (slip(t, o, 1) <= allowance(lt)) return 0.0;
        if (fingerSlip(t, o)) return 0.0;
        return std::nullopt;
    }
    // Here the words differ only in apostrophes. A listed fix gives 0.0, a known typed word gives
    // 0.5 when the output is also known, and anything else gives 0.0.
    if (const auto f = fixes().find(t); f != fixes().end() && lower(f->second) == o) return 0.0;
    if (isKnown(t)) return isKnown(o) ? 0.5 : 0.0;
    return 0.0;
}

namespace {

bool isLetterOrApostrophe(const icu::UnicodeString& g) { return isLetter(g) || isApostrophe(g); }

// The words of a stretch for retype detection: nothing when one is not made of letters and apostrophes.
std::optional<std::vector<std::string>> retypeWords(const Chars& c, size_t from) {
    std::vector<std::string> out;
    std::vector<Chars> pieces(1);
    for (size_t i = from; i < c.size(); ++i) {
        if (isWhite(c[i])) {
            if (!pieces.back().empty()) pieces.emplace_back();
        } else {
            pieces.back().push_back(c[i]);
        }
    }
    auto trims = [](const icu::UnicodeString& g) {
        for (char16_t m : {u'.', u',', u';', u':', u'!', u'?', u'"', u'(', u')', u'\u201C', u'\u201D'}) {
            if (is(g, m)) return true;
        }
        return false;
    };
    for (auto& p : pieces) {
        if (p.empty()) continue;
        size_t a = 0, b = p.size();
        while (a < b && trims(p[a])) ++a;
        while (b > a && trims(p[b - 1])) --b;
        // A piece made only of trimmed punctuation also rejects the whole stretch.
        if (a == b) return std::nullopt;
        for (size_t k = a; k < b; ++k) {
            if (!isLetterOrApostrophe(p[k])) return std::nullopt;
        }
        out.push_back(str(p, a, b));
    }
    return out;
}

std::string joinWords(const std::vector<std::string>& w) {
    std::string out;
    for (const auto& s : w) out += (out.empty() ? "" : " ") + s;
    return out;
}

}  // namespace

std::optional<Retype> retyped(const std::string& before, const std::string& after) {
    // after must end in a non-word grapheme, which is then dropped. The common prefix is walked
    // back to the start of the word it splits, and both sides are cut into words from there.
    // Example: "see you tmorow" then "see you tomorrow " gives typed "tmorow", meant "tomorrow",
    // partial true.
    Chars b = chars(after);
    if (b.empty()) return std::nullopt;
    const auto& end = b.back();
    if (isLetter(end) || isNumber(end) || isApostrophe(end)) return std::nullopt;
    b.pop_back();
    const Chars a = chars(before);
    if (a == b) return std::nullopt;
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    while (i > 0 && isLetterOrApostrophe(a[i - 1])) --i;
    auto typed = retypeWords(a, i);
    auto meant = retypeWords(b, i);
    if (!typed || !meant || typed->empty()) return std::nullopt;
    bool partial = false;
    // When the last words agree, shared trailing words are removed. Otherwise partial records
    // whether before ended inside a word.
    if (!meant->empty() && typed->back() == meant->back()) {
        while (!typed->empty() && !meant->empty() && typed->back() == meant->back()) {
            typed->pop_back();
            meant->pop_back();
        }
    } else {
        partial = !a.empty() && isLetterOrApostrophe(a.back());
    }
    while (!typed->empty() && !meant->empty() && typed->front() == meant->front()) {
        typed->erase(typed->begin());
        meant->erase(meant->begin());
    }
    if (typed->empty()) return std::nullopt;
    // Each side must keep one to three differing words, and each joined side at most 40 graphemes.
    if (typed->size() > 3 || meant->empty() || meant->size() > 3) return std::nullopt;
    Retype r{joinWords(*typed), joinWords(*meant), partial};
    if (r.typed == r.meant || length(r.typed) > 40 || length(r.meant) > 40) return std::nullopt;
    return r;
}

const std::vector<std::pair<std::string, std::string>>& goldenSlips() {
    // Typed forms paired with the text expected for them; some expected values are capitalised or
    // two words. Built once, on first call.
    static const std::vector<std::pair<std::string, std::string>> t = {
        {"tge", "the"}, {"adn", "and"}, {"wiht", "with"}, {"thsi", "this"}, {"taht", "that"},
        {"becuase", "because"}, {"tommorow", "tomorrow"}, {"tomrrow", "tomorrow"}, {"recieve", "receive"},
        {"recieved", "received"}, {"definately", "definitely"}, {"seperate", "separate"},
        {"meetign", "meeting"}, {"calender", "calendar"}, {"adress", "address"}, {"beleive", "believe"},
        {"freind", "friend"}, {"wierd", "weird"}, {"untill", "until"}, {"occured", "occurred"},
        {"goverment", "government"}, {"restaraunt", "restaurant"}, {"accomodate", "accommodate"},
        {"buisness", "business"}, {"enviroment", "environment"}, {"begining", "beginning"},
        {"comming", "coming"}, {"diffrent", "different"}, {"intrested", "interested"},
        {"knowlege", "knowledge"}, {"neccessary", "necessary"}, {"oportunity", "opportunity"},
        {"recomend", "recommend"}, {"shedule", "schedule"}, {"shcedule", "schedule"},
        {"sucessful", "successful"}, {"togehter", "together"}, {"febuary", "February"},
        {"thrusday", "Thursday"}, {"tuseday", "Tuesday"}, {"saterday", "Saturday"},
        {"wendesday", "Wednesday"}, {"dont", "don't"}, {"cant", "can't"}, {"im", "I'm"},
        {"youre", "you're"}, {"thats", "that's"}, {"didnt", "didn't"}, {"helllo", "hello"},
        {"pleaes", "please"}, {"thnaks", "thanks"}, {"quesiton", "question"}, {"documnet", "document"},
        {"invocie", "invoice"}, {"presentaiton", "presentation"}, {"proeprty", "property"},
        {"reservaiton", "reservation"}, {"cofnirm", "confirm"}, {"availble", "available"},
        {"contarct", "contract"}, {"agreemnt", "agreement"}, {"mesage", "message"}, {"repsond", "respond"},
        {"apprecaite", "appreciate"}, {"morgning", "morning"}, {"avaialble", "available"},
        {"tomorrwo", "tomorrow"}, {"grest", "great"}, {"thabks", "thanks"}, {"yiu", "you"},
        {"dircel", "directly"}, {"yo", "you"}, {"canleanr", "can learn"}, {"ilproge", "improve"},
        {"ts", "it's"}, {"toilprove", "to improve"}, {"auotoforeect", "autocorrect"}, {"tries", "tried"},
        {"Ilsabet", "Ilsabeth"},
    };
    return t;
}

const std::vector<std::string>& goldenKeep() {
    // Words expected to stay as typed, including capitalised names. Built once, on first call.
    static const std::vector<std::string> t = {
        "the", "and", "meeting", "tomorrow", "okay", "gonna", "wanna", "hmm", "lol", "btw", "app", "apps",
        "login", "signup", "onboarding", "reschedule", "async", "villa", "concierge", "itinerary", "Slack",
        "Zoom", "Claude", "Gemini", "Calvane", "Murmelo", "Norvane",
        // People, places and brands.
        "Ilsabeth", "Okafor", "Mira", "Teodor", "Saanvi", "Brannagh", "Lisbon", "Tbilisi", "Oaxaca", "Reykjavik",
        "Valparaiso", "Zermatt", "Patagonia", "Ikea", "Lufthansa", "Heineken", "Sennheiser", "Duolingo",
    };
    return t;
}

// ---- Autocorrection of the word before the cursor ----

bool notProse(const std::string& word, const std::string& before) {
    // The word is taken as the last w.size() graphemes of before. The word alone counts as not
    // prose when it holds a digit or hyphen, has no letter, or is not plain. The context check is
    // skipped when before is no longer than the word.
    const Chars w = chars(word);
    if (holdsNumber(word)) return true;
    if (word.find('-') != std::string::npos) return true;
    if (std::none_of(w.begin(), w.end(), [](const auto& g) { return isLetter(g); })) return true;
    if (!isPlain(word)) return true;
    const Chars b = chars(before);
    if (b.size() > w.size()) {
        const size_t end = b.size() - w.size();
        const auto& last = b[end - 1];
        for (char16_t m : {u'@', u'#', u'/', u'\\', u'.', u'_', u':', u'~', u'=', u'&', u'%', u'+', u'$'}) {
            if (is(last, m)) return true;
        }
        size_t start = end;
        while (start > 0 && !isWhite(b[start - 1])) --start;
        const std::string stretch = str(b, start, end);
        if (stretch.find('@') != std::string::npos || stretch.find('/') != std::string::npos) return true;
        if (lower(stretch).rfind("www.", 0) == 0) return true;
    }
    return false;
}

namespace {

bool upperAfterFirst(const Chars& w) {
    for (size_t i = 1; i < w.size(); ++i) {
        if (ut::isUppercase(lead(w[i]))) return true;
    }
    return false;
}

std::string upperFirst(const std::string& s) { return ut::u8(ut::upperFirst(ut::u16(s))); }

bool sameLetters(Chars a, Chars b) {
    auto less = [](const icu::UnicodeString& x, const icu::UnicodeString& y) { return x < y; };
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    return a == b;
}

}  // namespace

bool leaveAlone(const std::string& word, const std::string& before) {
    // Also leaves words with a capital after the first grapheme, such as "iPhone".
    return notProse(word, before) || upperAfterFirst(chars(word));
}

std::optional<Fix> autocorrection(const Text& before, const std::vector<std::string>& vocabulary,
                                  const std::set<std::string>& learned,
                                  const std::function<bool(const std::string&)>& isMisspelled,
                                  const std::function<std::vector<std::string>(const std::string&)>& guesses) {
    // The checks run in this order: learned keys and exact vocabulary entries; a double capital;
    // other mid-word capitals; case-only vocabulary matches; the fixes table; and finally scored
    // candidates for words isMisspelled flags. answer returns nothing when a candidate equals the
    // word.
    if (!before) return std::nullopt;
    const std::string word = KeyboardBrain::currentWord(before);
    if (word.empty() || notProse(word, *before)) return std::nullopt;
    // The key is lower-cased with U+2019 turned into ', the form used by learned and fixes.
    icu::UnicodeString keyU = ut::lower(ut::u16(word));
    keyU.findAndReplace(icu::UnicodeString(u'\u2019'), icu::UnicodeString(u'\''));
    const std::string key = ut::u8(keyU);
    if (learned.count(key)) return std::nullopt;
    if (std::find(vocabulary.begin(), vocabulary.end(), word) != vocabulary.end()) return std::nullopt;
    const Chars w = chars(word);
    const bool startsUpper = ut::isUppercase(lead(w.front()));
    auto answer = [&](const std::string& candidate) -> std::optional<Fix> {
        if (candidate == word) return std::nullopt;
        return Fix{word, candidate};
    };

    // Two capitals: "THe" was meant as "The"; "IDs" and "TVs" are plurals of initials.
    if (w.size() >= 3 && ut::isUppercase(lead(w[0])) && ut::isUppercase(lead(w[1])) &&
        std::all_of(w.begin() + 2, w.end(), [](const auto& g) { return ut::isLowercase(lead(g)); }) &&
        !(w.size() == 3 && is(w[2], u's'))) {
        // Example: "THe" gives "The", which is kept only when isMisspelled does not flag it.
        const std::string candidate = ut::u8(w[0]) + lower(str(w, 1));
        if (!isMisspelled(candidate)) return answer(candidate);
        return std::nullopt;
    }
    if (upperAfterFirst(w)) return std::nullopt;

    // Only vocabulary entries that are one word and longer than one grapheme are candidates.
    std::vector<std::string> usable;
    for (const auto& entry : vocabulary) {
        if (entry.find(' ') == std::string::npos && length(entry) > 1) usable.push_back(entry);
    }
    // A case-only match returns the entry, capitalised when the word was typed with a capital and
    // the entry is all lower-case. So a typed "Hello" against "hello" yields "Hello", and
    // therefore nothing.
    for (const auto& entry : usable) {
        if (lower(entry) != key) continue;
        const bool allLower = lower(entry) == entry;
        return answer(allLower && startsUpper ? upperFirst(entry) : entry);
    }
    // Example: "Dont" gives "Don't".
    if (const auto f = fixes().find(key); f != fixes().end())
        return answer(startsUpper ? upperFirst(f->second) : f->second);

    if (w.size() < 2 || !isMisspelled(word)) return std::nullopt;
    const int len = static_cast<int>(w.size());
    double allowed = allowance(len);
    // A capital where auto-capitalising is expected caps the budget at 0.9. Otherwise a
    // capitalised word of five graphemes or fewer is left alone, and a longer one gets 0.6.
    if (startsUpper) {
        const Chars b = chars(*before);
        const std::string head = str(b, 0, b.size() - w.size());
        if (KeyboardBrain::shouldAutoCapitalize(head)) {
            allowed = std::min(allowed, 0.9);
        } else {
            if (len <= 5) return std::nullopt;
            allowed = std::min(allowed, 0.6);
        }
    }

    const Chars nw = normalised(word);
    // Adds 0.6 when the first graphemes differ and are not near keys. With firstLetterAsTyped set,
    // case is kept, so "Teh" against "the" pays 0.6, because keyOf ignores capitals.
    auto firstLetterPenalty = [&](const std::string& candidate) {
        const bool asTyped = seams().firstLetterAsTyped.load();
        const Chars nc = asTyped ? chars(candidate) : normalised(candidate);
        const Chars tw = asTyped ? chars(word) : nw;
        if (nc.empty() || tw.empty() || nc.front() == tw.front() || isNear(tw.front(), nc.front())) return 0.0;
        return 0.6;
    };
    // The 0.4 bonus goes to anagrams of the word, so swapped letters are favoured.
    auto sameBonus = [&](const std::string& candidate) { return sameLetters(nw, normalised(candidate)) ? 0.4 : 0.0; };
    // The 0.7 mark applies when raising the far-key cost from 1 to 9 changes slip, meaning the
    // cheapest path uses a far wrong key.
    auto farMark = [&](const std::string& candidate) {
        return slip(word, candidate, 9) > slip(word, candidate, 1) + 0.001 ? 0.7 : 0.0;
    };

    std::optional<std::pair<double, std::string>> best;
    auto offer = [&](double score, const std::string& text) {
        if (!best || score < best->first) best = {score, text};
    };
    for (const auto& entry : usable) {
        if (entry.find('-') != std::string::npos) continue;
        const double cost = slip(word, entry, 1) + firstLetterPenalty(entry);
        // The -0.6 lets vocabulary beat even the first guess (-0.5) by 0.1 at equal cost.
        if (cost <= allowed) offer(cost - 0.6 - sameBonus(entry) + farMark(entry), entry);
    }
    // At most the first 8 guesses are tried. Hyphenated guesses and those with two or more spaces
    // are skipped. A one-space guess is kept only as the first guess, for a lower-case word, when
    // removing the space gives the word back, as "a lot" for "alot"; it pays 0.3.
    const auto list = guesses(word);
    for (size_t i = 0; i < list.size() && i < 8; ++i) {
        const std::string& guess = list[i];
        if (guess.find('-') != std::string::npos) continue;
        const size_t spaces = static_cast<size_t>(std::count(guess.begin(), guess.end(), ' '));
        std::string bare;
        for (char c : guess) {
            if (c != ' ') bare += c;
        }
        if (spaces >= 2 || bare.empty()) continue;
        if (spaces == 1 && !(i == 0 && !startsUpper && bare == word)) continue;
        const double cost = slip(word, bare, 1) + (spaces ? 0.3 : 0.0) + firstLetterPenalty(bare);
        if (cost > allowed) continue;
        const double rank = i == 0 ? -0.5 : 0.08 * double(i);
        const Chars g = chars(guess);
        const bool hasUpper = std::any_of(g.begin(), g.end(), [](const auto& x) { return ut::isUppercase(lead(x)); });
        // The guess is capitalised only when the word began upper-case and the guess has no
        // capital of its own.
        offer(rank + cost - sameBonus(bare) + farMark(bare), hasUpper || !startsUpper ? guess : upperFirst(guess));
    }
    // The lowest score wins, and on a tie the earlier offer stays, because offer replaces only on
    // a strictly lower score.
    if (best) return answer(best->second);
    return std::nullopt;
}

}  // namespace murmelo::TypingBrain
