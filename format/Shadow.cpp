/*
 * Holds the fixed word and mark sets used for formatting, splits text into word tokens, and closes
 * the segments of a take. Each set is a function-local static, built once on first use and shared
 * by later calls. tokenize cuts on whitespace, then works on graphemes so that marks and letters
 * are never split. closeSegments trims the segments, drops empty ones, tokenizes each one that is
 * not already closed, and picks its mark from its first and last words; the parts are then joined
 * with single spaces.
 */
#include "format/Shadow.h"

#include "format/UnicodeText.h"

namespace murmelo {

namespace ut = unicode_text;

const std::unordered_set<std::string>& Shadow::marks() {
    // Each entry is one grapheme, because tokenize looks up single graphemes here.
    static const std::unordered_set<std::string> s{".", ",", "!", "?", ";", ":", "\u2014", "\u2013", "\u2026"};
    return s;
}

const std::unordered_set<std::string>& Shadow::sentenceMarks() {
    static const std::unordered_set<std::string> s{".", "!", "?", "\u2026"};
    return s;
}

const std::unordered_set<std::string>& Shadow::questionOpeners() {
    static const std::unordered_set<std::string> s{"what",  "why",    "how",   "who",   "when", "where", "which",
                                                   "whose", "is",     "are",   "was",   "were", "am",    "do",
                                                   "does",  "did",    "can",   "could", "should", "would", "will",
                                                   "shall", "has",    "have",  "had",   "may",  "might"};
    return s;
}

const std::unordered_set<std::string>& Shadow::danglers() {
    static const std::unordered_set<std::string> s{
        "and", "but",  "or",   "so",   "the",  "a",     "an",    "to",   "of",    "in",      "on",   "for",
        "with", "that", "which", "is",  "are",  "was",   "were",  "at",   "by",    "from",    "as",   "if",
        "when", "because", "we", "i",   "it",   "they",  "he",    "she",  "you",   "my",      "our",  "their",
        "this", "there", "then", "than", "about", "into", "over", "some", "any",   "very",    "just"};
    return s;
}

std::vector<Shadow::Token> Shadow::tokenize(const std::string& text) {
    std::vector<Token> tokens;
    icu::UnicodeString t = ut::u16(text);
    int32_t i = 0;
    while (i < t.length()) {
        while (i < t.length() && ut::isWhitespaceOrNewline(t.char32At(i))) i = t.moveIndex32(i, 1);
        int32_t start = i;
        while (i < t.length() && !ut::isWhitespaceOrNewline(t.char32At(i))) i = t.moveIndex32(i, 1);
        if (i == start) break;
        std::vector<icu::UnicodeString> chars = ut::graphemes(icu::UnicodeString(t, start, i - start));
        size_t lo = 0, hi = chars.size();
        std::vector<std::string> trailing;
        while (hi > lo && marks().count(ut::u8(chars[hi - 1]))) trailing.insert(trailing.begin(), ut::u8(chars[--hi]));
        while (lo < hi && (marks().count(ut::u8(chars[lo])) || chars[lo] == u"\"" || chars[lo] == u"'")) ++lo;
        // A piece made only of marks yields no token, and its marks are not kept.
        if (lo == hi) continue;
        icu::UnicodeString raw, word;
        for (size_t k = lo; k < hi; ++k) raw += chars[k];
        // Each grapheme is tested by its first code point, so a letter keeps its combining marks.
        // For example "Don't" gives the word "don't".
        for (const icu::UnicodeString& ch : ut::graphemes(ut::lower(raw))) {
            UChar32 c = ch.char32At(0);
            if (ut::isLetterOrNumber(c) || ch == u"'") word += ch;
        }
        if (word.isEmpty()) continue;
        tokens.push_back(Token{ut::u8(raw), ut::u8(word), std::move(trailing)});
    }
    return tokens;
}

namespace {

std::vector<icu::UnicodeString> trimmedSegments(const std::vector<std::string>& segments) {
    std::vector<icu::UnicodeString> out;
    for (const std::string& s : segments) {
        icu::UnicodeString t = ut::trimWhitespace(ut::u16(s));
        if (!t.isEmpty()) out.push_back(t);
    }
    return out;
}

// A comma or semicolon also counts as closed here, so no full stop is added after one.
bool alreadyEnds(const icu::UnicodeString& segment) {
    icu::UnicodeString last = ut::lastGrapheme(segment);
    return Shadow::sentenceMarks().count(ut::u8(last)) || last == u"," || last == u";";
}

std::string joined(const std::vector<icu::UnicodeString>& parts) {
    icu::UnicodeString out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += u' ';
        out += parts[i];
    }
    return ut::u8(out);
}

}  // namespace

std::string Shadow::closeSegments(const std::vector<std::string>& segments) {
    std::vector<icu::UnicodeString> parts = trimmedSegments(segments);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (alreadyEnds(parts[i])) continue;
        std::vector<Token> tokens = tokenize(ut::u8(parts[i]));
        // A dangling last word holds a segment open only when it is not the last segment. For
        // example "so what is" and "the plan" become "so what is the plan."
        bool dangles = !tokens.empty() && danglers().count(tokens.back().word);
        // The question mark depends on the first word alone, so "is it done" gets "?" even with no
        // question form later.
        const char16_t* mark = !tokens.empty() && questionOpeners().count(tokens.front().word) ? u"?" : u".";
        if (i + 1 == parts.size() || !dangles) parts[i] += mark;
    }
    return joined(parts);
}

std::string Shadow::closeSegmentsUnguarded(const std::vector<std::string>& segments) {
    std::vector<icu::UnicodeString> parts = trimmedSegments(segments);
    for (auto& p : parts)
        if (!alreadyEnds(p)) p += u'.';
    return joined(parts);
}

}  // namespace murmelo
