// The clean-enough test: a formatted dictation with none of the known signs of untidy speech needs
// no model tidy.
#include <unicode/regex.h>
#include <unicode/uchar.h>

#include <memory>

#include "format/Formatter.h"
#include "format/UnicodeText.h"
#include "polish/Tidy.h"

namespace murmelo {

namespace ut = unicode_text;

namespace {

bool finds(std::string_view pattern, uint32_t options, const icu::UnicodeString& text) {
    auto re = Formatter::regex(pattern, options);
    if (!re) return false;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(re->matcher(text, status));
    return U_SUCCESS(status) && m->find(status) && U_SUCCESS(status);
}

}  // namespace

const Tidy::WordSet& Tidy::cleanLeading() {
    static const WordSet set = {"so", "okay", "ok", "well", "alright", "and", "but", "yeah", "like", "oh"};
    return set;
}

const Tidy::WordSet& Tidy::cleanFiller() {
    static const WordSet set = {"um", "uh", "erm", "uhm", "hmm", "mm", "mhm"};
    return set;
}

// Each phrase is matched as a whole run of words in the space-padded line, so "wait" matches
// "wait" but not "waiting".
const std::vector<std::string>& Tidy::cleanSpoken() {
    static const std::vector<std::string> list = {
        "i mean",      "i meant",     "wait",      "scratch that",    "sorry",        "actually",    "you know",
        "kind of",     "sort of",     "like i said", "make that",     "correction",   "or rather",   "oops",
        "let me rephrase", "delete that", "new line", "new paragraph", "next line",   "period",      "comma",
        "colon",       "semicolon",   "dash",      "hyphen",          "slash",        "dot com",     "quote",
        "unquote",     "open paren",  "close paren", "question mark", "exclamation point", "bullet",
        "first of all", "number one", "number two", "number three"};
    return list;
}

const Tidy::WordSet& Tidy::cleanNumberWords() {
    static const WordSet set = {"zero",   "one",    "two",     "three",   "four",    "five",   "six",    "seven",
                                "eight",  "nine",   "ten",     "eleven",  "twelve",  "fifteen", "twenty", "thirty",
                                "forty",  "fifty",  "sixty",   "hundred", "thousand", "million"};
    return set;
}

const Tidy::WordSet& Tidy::cleanUnits() {
    static const WordSet set = {"am", "pm", "percent", "dollars", "dollar", "bucks", "o'clock", "minutes", "hours"};
    return set;
}

const std::vector<Tidy::CleanCase>& Tidy::cleanCases() {
    static const std::vector<CleanCase> cases = {
        {"I met Priya Raman from Quarrow Labs this morning.", true},
        {"Don't send that yet.", true},
        {"Will you call me at noon?", true},
        {"Move the flight to Tuesday, no, Wednesday.", false},
        {"Book three rooms, make that two rooms.", false},
        {"Send five hundred, correction, fifty.", false},
        {"Ship it Friday or rather Monday.", false},
        {"Can we can we push the call?", false},
        {"Push it to the end of the end of the day.", false},
        {"Open quarrow dot com slash pricing.", false},
        {"Please email Dana at three pm tomorrow.", false},
        {"Don\u2019t, don\u2019t send that.", false},
        {"Send it at four, wait-no, five.", false},
        {"I can't wait to see you.", false},
    };
    return cases;
}

bool Tidy::alreadyClean(std::string_view text) {
    icu::UnicodeString t = ut::trimWhitespace(ut::u16(text));
    // Folding the curly apostrophe into the ASCII one makes "Don’t, don’t" yield two equal words
    // "don't" and fail the repeat test.
    t.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x2019)), icu::UnicodeString(u"'"));
    // Empty or all-whitespace text counts as not clean.
    if (t.isEmpty()) return false;

    const UChar32 first = t.char32At(0);
    // The text must open with an upper- or titlecase letter, any character of Unicode category N,
    // or an opening quote or parenthesis.
    const bool opens = u_isUUppercase(first) || u_istitle(first) || (U_GET_GC_MASK(first) & U_GC_N_MASK) ||
                       first == u'"' || first == u'\'' || first == u'(';
    if (!opens) return false;
    // The text must end in ., ? or ! plus at most one closing quote or parenthesis: "Done.)"
    // passes, "Done" fails.
    if (!finds("[.?!][\"')]?$", Formatter::none, t)) return false;
    // A word "no" followed by a comma anywhere, including "No, thanks.", counts as a spoken
    // correction.
    if (finds("\\bno,", Formatter::caseInsensitive, t)) return false;

    // Only a-z, 0-9 and the apostrophe make words here; every other character separates.
    Words ws;
    std::string piece;
    // Non-ASCII letters become separators after lowering, so a word with an accented letter splits
    // at that letter.
    for (char ch : ut::u8(ut::lower(t))) {
        if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '\'') piece += ch;
        else if (!piece.empty()) ws.push_back(std::move(piece)), piece.clear();
    }
    if (!piece.empty()) ws.push_back(std::move(piece));

    // Punctuation-only text like "(?)." yields no words and fails here, as does text over
    // cleanMaxWords words.
    if (ws.empty() || ws.size() > static_cast<size_t>(cleanMaxWords)) return false;
    // Only the first word is checked against the leading set: "So we're done." fails, "We're done,
    // so go." passes this test.
    if (cleanLeading().count(ws.front())) return false;
    for (const std::string& w : ws)
        if (cleanFiller().count(w)) return false;
    // Padding both ends lets " p " match a phrase only at word boundaries, first and last word
    // included.
    std::string line = " ";
    for (const std::string& w : ws) line += w + " ";
    for (const std::string& p : cleanSpoken())
        if (line.find(" " + p + " ") != std::string::npos) return false;
    for (size_t i = 0; i + 1 < ws.size(); ++i) {
        // Only spelled-out numbers are caught: "three pm" fails, while "3 pm" yields "3", which is
        // not in cleanNumberWords.
        if (cleanNumberWords().count(ws[i]) && cleanUnits().count(ws[i + 1])) return false;
        if (ws[i] == ws[i + 1]) return false;
    }
    // Back-to-back repeats of 2 or 3 words: in "to the end of the end of the day", n = 3 at j = 2
    // compares "end of the" with "end of the" and fails.
    for (size_t n = 2; n <= 3; ++n)
        for (size_t j = 0; j + 2 * n <= ws.size(); ++j)
            if (std::equal(ws.begin() + j, ws.begin() + j + n, ws.begin() + j + n)) return false;
    return true;
}

}  // namespace murmelo
