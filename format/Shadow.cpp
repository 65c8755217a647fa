#include "format/Shadow.h"

#include <iostream>

#include "format/UnicodeText.h"

namespace murmelo {

namespace ut = unicode_text;

const std::unordered_set<std::string>& Shadow::marks() {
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
        if (lo == hi) continue;
        icu::UnicodeString raw, word;
        for (size_t k = lo; k < hi; ++k) raw += chars[k];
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
        bool dangles = !tokens.empty() && danglers().count(tokens.back().word);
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

// ---- self-test of the closing and the tokenizer -----------------------------------------------------

namespace murmelo {

bool Shadow::closingSelftest() {
    bool ok = true;
    auto expect = [&](const std::string& name, const std::string& got, const std::string& want) {
        if (got == want) return;
        std::cout << "FAIL shadow/" << name << ": got \"" << got << "\", want \"" << want << "\"\n";
        ok = false;
    };
    expect("close-two-sentences", closeSegments({"We ship on Thursday", "The memo goes out Friday"}),
           "We ship on Thursday. The memo goes out Friday.");
    expect("close-question", closeSegments({"do we have a logo for this"}), "do we have a logo for this?");
    expect("close-question-how", closeSegments({"how is this doing right now"}), "how is this doing right now?");
    expect("close-not-a-question", closeSegments({"show me how it works"}), "show me how it works.");
    expect("close-statement", closeSegments({"we ship on Thursday"}), "we ship on Thursday.");
    expect("close-dangling-continues", closeSegments({"Send the memo to", "Calvane this week"}),
           "Send the memo to Calvane this week.");
    expect("close-last-always", closeSegments({"and we are done"}), "and we are done.");
    expect("close-last-dangling", closeSegments({"send it to"}), "send it to.");
    expect("close-no-double", closeSegments({"Is that right?", "Ship it."}), "Is that right? Ship it.");
    expect("close-comma", closeSegments({"First,", "we ship"}), "First, we ship.");
    expect("close-blank-dropped", closeSegments({"", "  ", "ok"}), "ok.");
    expect("close-none", closeSegments({}), "");
    expect("close-unguarded", closeSegmentsUnguarded({"Send the memo to", "Calvane this week"}),
           "Send the memo to. Calvane this week.");
    auto tokens = tokenize("Hello, world!");
    std::string detail;
    if (tokens.size() != 2)
        detail = "got " + std::to_string(tokens.size()) + " tokens";
    else if (tokens[0].word != "hello" || tokens[0].trailing != std::vector<std::string>{","} ||
             tokens[1].word != "world" || tokens[1].trailing != std::vector<std::string>{"!"})
        detail = "got " + tokens[0].word + " / " + tokens[1].word;
    if (!detail.empty()) {
        std::cout << "FAIL shadow/tokenize-hello-world: " << detail << "\n";
        ok = false;
    }
    std::cout.flush();
    return ok;
}

}  // namespace murmelo
