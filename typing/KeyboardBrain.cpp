/*
 * Text rules for the typing assistant, worked on ICU grapheme clusters so a combined character
 * counts as one. They cover capitalising and double-space periods, the current word and
 * suggestions, spacing an insertion, when dictation holds more than one sentence, what an improve
 * acts on, and whether a rewrite kept the source's numbers and negations. Word tables become
 * static sets on first use. The fact checks tally digit runs and number words in the source and
 * compare them with the rewrite, and two seams() switches change how strict they are.
 */
#include "typing/KeyboardBrain.h"

#include "format/UnicodeText.h"

#include <algorithm>
#include <memory>

#include <unicode/regex.h>

namespace murmelo::KeyboardBrain {

namespace ut = unicode_text;
using Chars = std::vector<icu::UnicodeString>;

namespace {

UChar32 lead(const icu::UnicodeString& g) { return ut::leadScalar(g); }
bool isLetter(const icu::UnicodeString& g) { return ut::isLetter(lead(g)); }
bool isNumber(const icu::UnicodeString& g) { return ut::isNumber(lead(g)); }
// An empty grapheme is never whitespace or a line break.
bool isWhite(const icu::UnicodeString& g) { return !g.isEmpty() && ut::isWhitespaceOrNewline(lead(g)); }
bool isLineBreak(const icu::UnicodeString& g) { return !g.isEmpty() && ut::isNewlineScalar(lead(g)); }
bool isApostrophe(const icu::UnicodeString& g) { return g == u"'" || g == u"\u2019"; }
bool is(const icu::UnicodeString& g, const char16_t* one) { return g == icu::UnicodeString(one); }
bool isAnyOf(const icu::UnicodeString& g, std::initializer_list<const char16_t*> set) {
    for (auto* s : set) {
        if (g == icu::UnicodeString(s)) return true;
    }
    return false;
}
// Only ASCII 0 to 9, unlike isNumber, so digit runs hold plain digits only.
bool isAsciiDigit(const icu::UnicodeString& g) { return g.length() == 1 && g[0] >= u'0' && g[0] <= u'9'; }

Chars chars(const Text& t) { return t ? ut::graphemes(*t) : Chars{}; }
Chars chars(const std::string& t) { return ut::graphemes(t); }
std::string trimmed(const std::string& s) { return ut::trimWhitespace(std::string_view(s)); }
// A missing text counts as blank.
bool blank(const Text& t) { return !t || trimmed(*t).empty(); }

std::unordered_set<std::string> setOf(const std::vector<std::string>& words) {
    return {words.begin(), words.end()};
}

// The lower-cased run of letters that ends just before position `end`.
std::string lettersBefore(const Chars& c, size_t end) {
    size_t start = end;
    while (start > 0 && isLetter(c[start - 1])) --start;
    return ut::lower(std::string_view(ut::joined(c, start, end)));
}

}  // namespace

// A function-local static, created on first call and shared by every caller.
Seams& seams() {
    static Seams s;
    return s;
}

// ---- Tables ----

const std::vector<std::string>& titles() {
    static const std::vector<std::string> t = {"mr",  "mrs", "ms",  "dr",  "st",   "prof", "gov", "sen",
                                               "rep", "gen", "col", "capt", "lt", "sgt",  "mt",  "ft"};
    return t;
}

const std::vector<std::string>& abbreviations() {
    static const std::vector<std::string> t = {"vs",  "etc", "jr",  "sr",  "no",  "inc", "co",
                                               "ave", "apt", "jan", "feb", "mar", "apr", "jun",
                                               "jul", "aug", "sep", "sept", "oct", "nov", "dec"};
    return t;
}

// Expects an already lower-cased word. The set is built once from titles() on its first call.
bool isTitle(const std::string& lowerWord) {
    static const auto set = setOf(titles());
    return set.count(lowerWord) > 0;
}

bool isAbbreviation(const std::string& lowerWord) {
    static const auto set = setOf(abbreviations());
    return set.count(lowerWord) > 0;
}

const std::vector<std::string>& plainOpeners() {
    static const std::vector<std::string> t = {
        "the",  "a",     "an",    "and",   "but",  "or",    "so",     "because", "when", "if",    "that",
        "which", "who",  "to",    "for",   "of",   "in",    "on",     "at",      "with", "from",  "by",
        "as",   "we",    "you",   "they",  "he",   "she",   "it",     "this",    "these", "those", "there",
        "then", "please", "can",  "could", "would", "should", "will", "is",      "are",  "was",   "were",
        "my",   "your",  "our",   "their", "his",  "her",   "its",    "not",     "also", "just"};
    return t;
}

const std::vector<std::string>& negations() {
    static const std::vector<std::string> t = {"not",     "no",      "never",   "nor",    "neither",
                                               "none",    "nothing", "nobody",  "nowhere", "without",
                                               "except",  "unless",  "cannot"};
    return t;
}

const std::vector<std::string>& correctionMarkers() {
    static const std::vector<std::string> t = {"wait", "sorry", "actually", "scratch", "rather"};
    return t;
}

const std::vector<std::pair<std::string, std::string>>& smallNumbers() {
    static const std::vector<std::pair<std::string, std::string>> t = {
        {"zero", "0"}, {"one", "1"}, {"two", "2"},   {"three", "3"}, {"four", "4"},    {"five", "5"},  {"six", "6"},
        {"seven", "7"}, {"eight", "8"}, {"nine", "9"}, {"ten", "10"}, {"eleven", "11"}, {"twelve", "12"}};
    return t;
}

// ---- Typing rules ----

bool shouldAutoCapitalize(const Text& before) {
    // Capitalise at the start of the text, right after a line break, or after a trailing space
    // whose last non-space character is a stop. "Hi. " gives true, "Hi " gives false, and "Hi."
    // gives false because it does not end in a space.
    const Chars c = chars(before);
    if (c.empty()) return true;
    if (isLineBreak(c.back())) return true;
    if (!is(c.back(), u" ")) return false;
    for (size_t i = c.size(); i-- > 0;) {
        if (isWhite(c[i])) continue;
        return isAnyOf(c[i], {u".", u"!", u"?"});
    }
    return true;  // only whitespace
}

std::string currentWord(const Text& before) {
    const Chars c = chars(before);
    // Walks back over letters, digits, apostrophes and hyphens. Before "say it's well-kn" this
    // gives "well-kn", since the space stops the walk.
    size_t start = c.size();
    while (start > 0) {
        const auto& g = c[start - 1];
        if (!(isLetter(g) || isNumber(g) || isApostrophe(g) || is(g, u"-"))) break;
        --start;
    }
    return ut::joined(c, start);
}

bool doubleSpaceMakesPeriod(const Text& before) {
    const Chars c = chars(before);
    // The text must end in a space right after a letter or digit. "ok " qualifies; "ok. " does
    // not.
    if (c.size() < 2 || !is(c.back(), u" ")) return false;
    const auto& prev = c[c.size() - 2];
    return isLetter(prev) || isNumber(prev);
}

std::vector<std::string> suggestions(const std::string& fragment, const std::vector<std::string>& vocabulary,
                                     const std::vector<std::string>& system, int limit) {
    // Vocabulary words must start with the fragment, ignoring case. System words are offered
    // without a prefix check. Both skip an exact match of the fragment, and offer drops
    // case-insensitive repeats and stops at limit, so vocabulary words fill the list first.
    std::vector<std::string> out;
    if (fragment.empty()) return out;
    const Chars lowFragment = chars(ut::lower(std::string_view(fragment)));
    auto offer = [&](const std::string& word) {
        if (static_cast<int>(out.size()) >= limit || word.empty()) return;
        const auto w = ut::u16(word);
        for (const auto& have : out) {
            if (ut::equalsIgnoringCase(ut::u16(have), w)) return;
        }
        out.push_back(word);
    };
    for (const auto& word : vocabulary) {
        if (word == fragment) continue;
        if (!ut::hasPrefixChars(chars(ut::lower(std::string_view(word))), lowFragment)) continue;
        offer(word);
    }
    for (const auto& word : system) {
        if (word == fragment) continue;
        offer(word);
    }
    return out;
}

std::string respace(const std::string& text, const Text& before) {
    // Strips leading spaces and adds one back only after a non-space, non-opening character when
    // the insertion starts with a letter or digit. Before "hello", "  world" becomes " world";
    // before "hello(", it becomes "world".
    const Chars t = chars(text);
    size_t start = 0;
    while (start < t.size() && is(t[start], u" ")) ++start;
    const std::string stripped = ut::joined(t, start);
    const Chars b = chars(before);
    if (b.empty() || isWhite(b.back())) return stripped;
    if (isAnyOf(b.back(), {u"(", u"[", u"{", u"\"", u"\u201C", u"'", u"\u2018", u"/"})) return stripped;
    if (start == t.size()) return stripped;
    if (!(isLetter(t[start]) || isNumber(t[start]))) return stripped;
    return " " + stripped;
}

bool canUndo(const Text& inserted, const Text& before) {
    // Undo is offered only while the inserted text is still the tail of the text before the
    // cursor.
    if (!inserted || inserted->empty() || !before) return false;
    return ut::hasSuffixChars(chars(before), chars(inserted));
}

bool sameSpot(const Text& atStop, const Text& now) {
    // Compares only the last 64 characters at most. Shorter texts must also have equal length, so
    // "abc" and "xabc" differ.
    constexpr size_t window = 64;
    const Chars a = chars(atStop), b = chars(now);
    const size_t na = std::min(window, a.size()), nb = std::min(window, b.size());
    if (na != nb) return false;
    return std::equal(a.end() - static_cast<std::ptrdiff_t>(na), a.end(), b.end() - static_cast<std::ptrdiff_t>(nb));
}

bool canUpgrade(const Text& inserted, const Text& before, const std::string& polished) {
    // The same tail test as canUndo, and the polished text must also differ and not be blank.
    if (!inserted || inserted->empty()) return false;
    if (!before || !ut::hasSuffixChars(chars(before), chars(inserted))) return false;
    if (polished == *inserted) return false;
    return !trimmed(polished).empty();
}

bool waitsForPolish(const std::string& dictated) {
    // True when the dictation has more than instantWordLimit words, or has a line break or
    // sentence boundary before its last character.
    const std::string t = trimmed(dictated);
    if (t.empty()) return false;
    const Chars all = chars(t);
    int words = 0;
    bool inWord = false;
    for (const auto& g : all) {
        const bool white = isWhite(g);
        // A word starts at each non-white character that follows white space or the start of the
        // text.
        if (!white && !inWord) ++words;
        inWord = !white;
    }
    if (words > instantWordLimit) return true;
    // The last character never counts as a boundary.
    const Chars c(all.begin(), all.end() - 1);
    for (size_t i = 0; i < c.size(); ++i) {
        // A CR LF pair is one character holding the person's line feed.
        if (is(c[i], u"\n") || is(c[i], u"\r\n")) return true;
        if (!isAnyOf(c[i], {u".", u"!", u"?"})) continue;
        if (i == 0) continue;
        size_t j = i + 1;
        while (j < c.size() && isAnyOf(c[j], {u".", u"!", u"?", u"\"", u"\u201D", u"'", u")"})) ++j;
        if (j >= c.size()) continue;
        if (!is(c[j], u" ")) continue;
        const auto& prev = c[i - 1];
        if (!(isLetter(prev) || isNumber(prev) || isAnyOf(prev, {u")", u"\"", u"\u201D"}))) continue;
        // A ! or ? is always a boundary; only a period needs the checks below.
        if (!is(c[i], u".")) return true;
        const std::string run = lettersBefore(c, i);
        if (ut::graphemeCount(ut::u16(run)) == 1) continue;  // an initial
        if (isTitle(run)) continue;
        if (isAbbreviation(run)) {
            // Only a capital after the space makes it the end of a sentence; past the characters
            // read (the text's last one is never read) there is none.
            const size_t k = j + 1;
            if (k < c.size() && ut::isUppercase(lead(c[k]))) return true;
            continue;
        }
        // Any other word before a period marks a boundary, so "done. ok" counts.
        return true;
    }
    return false;
}

bool shortSideways(const std::optional<ScreenSize>& screen, bool compactHeight) {
    // A missing, zero, negative or NaN width or height leaves the platform's compact-height flag
    // to decide. Otherwise the screen must be wider than tall and under 600 tall.
    if (!screen || !(screen->width > 0) || !(screen->height > 0)) return compactHeight;
    return screen->height < screen->width && screen->height < 600;
}

std::string tail(const std::string& text, int max) {
    // Keeps the last max-1 characters behind an ellipsis so the result has max characters:
    // tail("abcdef", 4) is "…def". A max of 0 or less gives "".
    const Chars c = chars(text);
    if (static_cast<long>(c.size()) <= max) return text;
    if (max <= 0) return "";
    return "\u2026" + ut::joined(c, c.size() - static_cast<size_t>(max - 1));
}

// ---- Improve ----

namespace {

bool isWordChar(const icu::UnicodeString& g) { return isLetter(g) || isNumber(g) || isApostrophe(g); }

}  // namespace

ImproveTarget improveTarget(const Text& selected, const Text& before) {
    if (!blank(selected)) return ImproveTarget::selection(*selected);
    if (!blank(before)) return ImproveTarget::behind(*before);
    return ImproveTarget::none();
}

bool warmsForImprove(const Text& selected) { return !blank(selected); }

std::string wordCutAtCursor(const Text& before, const Text& after) {
    const Chars b = chars(before), a = chars(after);
    // Non-empty only when the cursor splits a word, so "hel|lo" gives "hel". It is empty when
    // nothing follows, when the next character is not a letter or digit, or when the word starts
    // the text.
    if (b.empty() || !isWordChar(b.back()) || !after || a.empty()) return "";
    if (!(isLetter(a.front()) || isNumber(a.front()))) return "";
    size_t start = b.size();
    while (start > 0 && isWordChar(b[start - 1])) --start;
    if (start == 0) return "";  // the word starts the text
    return ut::joined(b, start);
}

bool textGoesOnAfterCursor(const Text& after) {
    // True when a non-whitespace character comes before the next line break.
    for (const auto& g : chars(after)) {
        if (isLineBreak(g)) return false;
        if (isWhite(g)) continue;
        return true;
    }
    return false;
}

std::string heldAtCursor(const Text& before, const Text& after) {
    // When text goes on after the cursor, returns what follows the last stop or line break before
    // it, so "Done. then we" gives " then we". If there is no such stop, or only blanks follow it,
    // returns the word cut.
    const std::string cut = wordCutAtCursor(before, after);
    const Chars b = chars(before);
    if (b.empty() || !textGoesOnAfterCursor(after)) return cut;
    size_t stop = b.size();
    for (size_t i = b.size(); i-- > 0;) {
        if (isAnyOf(b[i], {u".", u"!", u"?", u"\u2026", u"\n"})) {
            stop = i;
            break;
        }
    }
    if (stop == b.size()) return cut;
    const std::string rest = ut::joined(b, stop + 1);
    if (ut::trimHorizontal(ut::u16(rest)).isEmpty()) return cut;
    return rest;
}

std::string reopenAtCursor(const std::string& source, const std::string& improved) {
    // Drops a closing period that the improve added when the source did not end in a stop, so "Fix
    // this." becomes "Fix this" and the text after the cursor reads on.
    const Chars i = chars(improved);
    if (i.empty() || !is(i.back(), u".")) return improved;
    const Chars s = chars(source);
    if (!s.empty() && isAnyOf(s.back(), {u".", u"!", u"?", u"\u2026"})) return improved;
    return ut::joined(i, 0, i.size() - 1);
}

bool selectionLooksShortened(const Text& selected) {
    if (!selected) return false;
    const auto text = ut::u16(*selected);
    // Texts of fewer than 8 characters are never flagged.
    if (ut::graphemeCount(text) < 8) return false;
    static const icu::UnicodeString pattern(
        u"[.!?\u2026\u3002\uFF01\uFF1F][\"'\u201D\u2019)\\]\u300D\u300F]* {2,}\\S");
    UErrorCode status = U_ZERO_ERROR;
    // A matcher per call: the check runs on any thread and matchers are not shareable.
    icu::RegexMatcher matcher(pattern, text, 0, status);
    if (U_FAILURE(status)) return false;
    const bool found = matcher.find(status);
    return U_SUCCESS(status) && found;
}

namespace {

std::vector<std::string> whitespacePieces(const std::string& text) {
    // Splits on each whitespace run, dropping empty pieces. normalised joins the pieces with
    // single spaces.
    std::vector<std::string> pieces;
    Chars current;
    const Chars c = chars(text);
    for (const auto& g : c) {
        if (isWhite(g)) {
            if (!current.empty()) pieces.push_back(ut::joined(current));
            current.clear();
        } else {
            current.push_back(g);
        }
    }
    if (!current.empty()) pieces.push_back(ut::joined(current));
    return pieces;
}

std::string normalised(const std::string& text) {
    std::string out;
    for (const auto& p : whitespacePieces(text)) out += (out.empty() ? "" : " ") + p;
    return out;
}

}  // namespace

bool copyMatchesSelection(const Text& copied, const Text& shown) {
    // The shown text is split at double spaces into at least two parts. The copied text, with
    // whitespace collapsed, must be longer, start with the first part, end with the last, and hold
    // every part in order. Shown "Hi.  Bye" matches copied "Hi. See you. Bye".
    if (!copied || !shown) return false;
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = shown->find("  ", from);
        const std::string part = normalised(shown->substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (!part.empty()) parts.push_back(part);
        if (at == std::string::npos) break;
        // Skips both spaces. In a longer run the leftover spaces are dropped by normalised.
        from = at + 2;
    }
    if (parts.size() < 2) return false;
    const std::string whole = normalised(*copied);
    const Chars wholeChars = chars(whole);
    if (ut::graphemeCount(ut::u16(normalised(*shown))) >= static_cast<int32_t>(wholeChars.size())) return false;
    if (!ut::hasPrefixChars(wholeChars, chars(parts.front()))) return false;
    if (!ut::hasSuffixChars(wholeChars, chars(parts.back()))) return false;
    size_t pos = 0;
    for (const auto& part : parts) {
        const size_t at = whole.find(part, pos);
        if (at == std::string::npos) return false;
        pos = at + part.size();
    }
    return true;
}

std::string fitSelection(const std::string& original, const std::string& improved, const Text& before,
                         const Text&) {
    const Chars b = chars(ut::u8(ut::trimHorizontal(ut::u16(before.value_or("")))));
    if (b.empty()) return improved;
    if (isAnyOf(b.back(), {u".", u"!", u"?", u":", u"\n", u"\"", u"\u201C", u"("})) return improved;
    const Chars o = chars(original), i = chars(improved);
    if (o.empty() || i.empty()) return improved;
    if (!ut::isLowercase(lead(o.front())) || !ut::isUppercase(lead(i.front()))) return improved;
    size_t on = 0;
    while (on < o.size() && isLetter(o[on])) ++on;
    const std::string firstWord = ut::lower(std::string_view(ut::joined(o, 0, on)));
    size_t letters = 0;
    while (letters < i.size() && isLetter(i[letters])) ++letters;
    size_t token = 0;
    while (token < i.size() && !isWhite(i[token]) && !isAnyOf(i[token], {u",", u".", u";", u":", u"!", u"?"})) ++token;
    // The first token must be all letters, so "It's" or "I2" leaves the improved text as it is.
    if (letters != token) return improved;
    if (ut::lower(std::string_view(ut::joined(i, 0, letters))) != firstWord) return improved;
    static const auto openers = setOf(plainOpeners());
    if (openers.count(firstWord) == 0) return improved;
    return ut::u8(ut::lowerFirst(ut::u16(improved)));
}

// ---- Fact-keeping checks ----

std::vector<std::string> digitRuns(const std::string& text) {
    // "$1,234.50 and 3." gives "1234.50" and "3": the comma is dropped, one stop is kept, and the
    // final stop is not followed by a digit.
    const Chars c = chars(text);
    std::vector<std::string> runs;
    std::string run;
    bool hasStop = false;
    // A separator joins a run only between two plain digits, so a run never ends in a comma or stop.
    auto between = [&](size_t i) { return i > 0 && i + 1 < c.size() && isAsciiDigit(c[i - 1]) && isAsciiDigit(c[i + 1]); };
    for (size_t i = 0; i < c.size(); ++i) {
        if (isAsciiDigit(c[i])) {
            run += static_cast<char>(c[i][0]);
            continue;
        }
        if (!run.empty() && is(c[i], u",") && between(i)) continue;
        if (!run.empty() && is(c[i], u".") && !hasStop && between(i)) {
            run += '.';
            hasStop = true;
            continue;
        }
        if (!run.empty()) runs.push_back(run);
        run.clear();
        hasStop = false;
    }
    if (!run.empty()) runs.push_back(run);
    return runs;
}

std::vector<std::string> factWords(const std::string& text) {
    // Lower-cases the text, turns curly apostrophes straight, splits on everything but letters,
    // digits and apostrophes, and trims apostrophes at the edges. "cannot" and any word ending in
    // "n't" become "not", so "don't" and "do not" tally the same negation.
    icu::UnicodeString low = ut::lower(ut::u16(text));
    low.findAndReplace(u"\u2019", u"'");
    std::vector<std::string> out;
    Chars current;
    auto flush = [&] {
        size_t s = 0, e = current.size();
        while (s < e && isApostrophe(current[s])) ++s;
        while (e > s && isApostrophe(current[e - 1])) --e;
        std::string w = ut::joined(current, s, e);
        current.clear();
        if (w.empty()) return;
        if (w == "cannot" || (w.size() >= 3 && w.compare(w.size() - 3, 3, "n't") == 0)) w = "not";
        out.push_back(w);
    };
    for (const auto& g : ut::graphemes(low)) {
        if (isLetter(g) || isNumber(g) || isApostrophe(g)) {
            current.push_back(g);
        } else {
            flush();
        }
    }
    flush();
    return out;
}

namespace {

using Tally = std::unordered_map<std::string, int>;

std::string withoutCents(std::string run) {
    // "12.00" becomes "12", so 12 and 12.00 count alike. ".00" alone stays, since it is not longer
    // than 3.
    if (run.size() > 3 && run.compare(run.size() - 3, 3, ".00") == 0) run.resize(run.size() - 3);
    return run;
}

const std::unordered_map<std::string, std::string>& numberWords() {
    static const std::unordered_map<std::string, std::string> m(smallNumbers().begin(), smallNumbers().end());
    return m;
}

int negationCount(const std::vector<std::string>& words, bool correctionMode) {
    // A repeat directly after the same word counts once. In correction mode, "no" followed by a
    // marker such as "wait" is not counted.
    static const auto negs = setOf(negations());
    static const auto markers = setOf(correctionMarkers());
    int count = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        if (negs.count(words[i]) == 0) continue;
        if (i > 0 && words[i - 1] == words[i]) continue;  // a stutter counts once
        if (correctionMode && words[i] == "no" && i + 1 < words.size() && markers.count(words[i + 1])) continue;
        ++count;
    }
    return count;
}

// Digit runs (cents dropped, round minutes skipped when asked) plus number words.
Tally numbers(const std::string& text, bool skipMinutes, bool countOne) {
    Tally t;
    for (const auto& run : digitRuns(text)) {
        const std::string n = withoutCents(run);
        // Skips "00", which digitRuns gives for the minutes of "3:00".
        if (skipMinutes && n == "00") continue;
        ++t[n];
    }
    for (const auto& w : factWords(text)) {
        // "one" counts only when countOne is set.
        if (w == "one" && !countOne) continue;
        auto it = numberWords().find(w);
        if (it != numberWords().end()) ++t[it->second];
    }
    return t;
}

}  // namespace

bool keepsFacts(const std::vector<std::string>& sources, const std::string& polished) {
    // Each number may appear in the polished text at most as often as in whichever source has it
    // most. Numbers that disappear are allowed, and "00" is never counted in the polished text.
    // The polished text must then keep at least the first source's negations.
    Tally allowed;
    for (const auto& source : sources) {
        for (const auto& [n, count] : numbers(source, false, true)) allowed[n] = std::max(allowed[n], count);
    }
    Tally seen;
    for (const auto& run : digitRuns(polished)) {
        const std::string n = withoutCents(run);
        if (n == "00") continue;
        // allowed[n] inserts 0 for a number no source had, so a new number fails at once.
        if (++seen[n] > allowed[n]) return false;
    }
    if (sources.empty()) return true;
    // Correction-mode counting applies to the source unless the lenientIgnoresCorrections seam is
    // set.
    const bool corrections = !seams().lenientIgnoresCorrections.load();
    return negationCount(factWords(polished), false) >= negationCount(factWords(sources.front()), corrections);
}

bool improveKeepsFacts(const std::string& source, const std::string& improved) {
    const bool countOne = seams().strictCountsOne.load();
    // Stricter than keepsFacts: the improved text must keep every source number, add none, repeat
    // none more often, and have exactly as many negations. Because "two" and "2" tally the same
    // key, spelling a number either way passes.
    const Tally before = numbers(source, true, countOne);
    Tally after = numbers(improved, true, countOne);
    for (const auto& [n, count] : before) {
        if (after.count(n) == 0) return false;
    }
    for (const auto& [n, count] : after) {
        auto it = before.find(n);
        if (it == before.end() || count > it->second) return false;
    }
    return negationCount(factWords(source), false) == negationCount(factWords(improved), false);
}

}  // namespace murmelo::KeyboardBrain
