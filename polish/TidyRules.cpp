/*
 * Tidies text by fixed rules, without a model, and lists the signs that a text still reads like
 * raw speech. clean() works line by line and keeps the newlines. Each line is split at spaces into
 * tokens that carry a lower-cased core and a capital flag; then stutters are removed, commas added
 * and ", you know," asides dropped. reasons() names what still looks untidy, using
 * case-insensitive regex searches, the opening character and a per-sentence word count. apply()
 * runs reasons() on the cleaned text, not on the input.
 */
#include "polish/TidyRules.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>

#include <memory>

#include "format/Formatter.h"
#include "format/UnicodeText.h"
#include "polish/Tidy.h"

namespace murmelo {

namespace ut = unicode_text;

// Matches a marker phrase anywhere; or "no", "wait", "sorry" or "correction" followed by a comma
// or full stop and whitespace; or "no", "wait", "sorry" or "actually" right after a comma and
// whitespace.
const char* const TidyRules::correction =
    "\\b(i mean|i meant|no wait|scratch that|strike that|or rather|make that|let me rephrase|delete that|oops)\\b"
    "|\\b(no|wait|sorry|correction)[,.]\\s|,\\s(no|wait|sorry|actually)\\b";
const char* const TidyRules::command =
    "\\b(new line|new paragraph|next line|open paren|close paren|unquote|question mark|exclamation point|"
    "exclamation mark|semicolon|bullet point|dot com)\\b";
const char* const TidyRules::filler = "\\b(um|uh|erm|uhm)\\b";
// A text counts as finished when it ends with . ? or !, optionally followed by one closing quote,
// apostrophe or parenthesis.
const char* const TidyRules::finished = "[.?!][\"')\\x{201D}]?$";
// Only an aside between a letter or digit and a lower-case letter, a digit or "I" matches.
// youKnow() replaces the match with one space, so "it was, you know, fine" becomes "it was fine",
// while an aside before a capitalised word stays.
const char* const TidyRules::aside = "(?<=[\\p{L}\\p{N}]),\\s+you know,\\s+(?=[\\p{Ll}\\p{N}I])";

namespace {

struct Token {
    std::string text;
    std::string core;
    bool capital = false;
};

// The curly apostrophe is made straight so that "it’s" and "it's" share a core; surrounding
// punctuation is trimmed, so "Well," has the core "well".
std::string coreOf(const std::string& text) {
    icu::UnicodeString s = ut::lower(ut::u16(text));
    s.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x2019)), icu::UnicodeString(u"'"));
    return ut::u8(ut::trimNonAlphanumeric(s));
}

// Judges the first letter and skips leading punctuation, so "(Paris" counts as capital and "3rd"
// does not.
bool capitalOf(const std::string& text) {
    const icu::UnicodeString s = ut::u16(text);
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
        const UChar32 c = s.char32At(i);
        if (ut::isLetter(c)) return u_isUUppercase(c) || u_istitle(c);
    }
    return false;
}

Token makeToken(std::string text) {
    Token t;
    t.core = coreOf(text);
    t.capital = capitalOf(text);
    t.text = std::move(text);
    return t;
}

// Looks at the last byte only, so the marks passed in must be ASCII.
bool endsWithAny(const std::string& s, std::string_view marks) {
    return !s.empty() && marks.find(s.back()) != std::string_view::npos;
}

bool search(const char* pattern, const icu::UnicodeString& text) {
    auto re = Formatter::regex(std::string_view(pattern), Formatter::caseInsensitive);
    if (!re) return false;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(re->matcher(text, status));
    return U_SUCCESS(status) && m->find(status) && U_SUCCESS(status);
}

bool protectedCore(const std::string& core) {
    return Tidy::negations().count(core) || Tidy::isNumber(core) || Tidy::numberWords().count(core);
}

// Tokens before the position live on `kept`; the position and everything after it on `rest`, the
// token at the position last. Removing, stepping back and moving on are then all constant-time, so a
// long text full of repeats stays linear.
std::vector<Token> removeStutters(std::vector<Token> tokens) {
    std::vector<Token> kept, rest(tokens.rbegin(), tokens.rend());
    kept.reserve(tokens.size());
    auto at = [&](size_t k) -> Token& { return rest[rest.size() - 1 - k]; };
    while (!rest.empty()) {
        size_t found = 0;
        for (size_t n = 4; n >= 1 && !found; --n) {
            if (rest.size() < 2 * n) continue;
            bool stutter = true, allCapital = true;
            for (size_t k = 0; k < n && stutter; ++k) {
                const Token& a = at(k);
                // A token that ends a sentence never counts as a repeat, so "done. Done" stays;
                // negations and numbers are never removed.
                stutter = a.core == at(n + k).core && !a.core.empty() && !endsWithAny(a.text, ".!?:") &&
                          !protectedCore(a.core);
                allCapital = allCapital && a.capital;
            }
            if (stutter && n >= 2 && allCapital) stutter = false;  // a repeated capitalised phrase is a name
            // A single repeated word stays when it is in meantTwice ("very very") or when it is a
            // capitalised word that is not a function word, so "Paris Paris" stays.
            if (stutter && n == 1) {
                const Token& a = at(0);
                stutter = !TidyRules::meantTwice().count(a.core) && (!a.capital || Tidy::functionWords().count(a.core));
            }
            if (stutter) found = n;
        }
        if (!found) {
            kept.push_back(std::move(rest.back()));
            rest.pop_back();
            continue;
        }
        // When the removed first copy was capitalised and the kept copy is not, the kept copy is
        // recapitalised so a sentence start keeps its capital.
        const bool firstCapital = at(0).capital;
        rest.resize(rest.size() - found);
        if (firstCapital && !rest.empty() && !rest.back().capital)
            rest.back() = makeToken(Formatter::capitalizingFirstLetter(rest.back().text));
        // Up to four kept tokens go back onto rest, so a repeat that now spans the join is found
        // on the next turn.
        for (int back = 0; back < 4 && !kept.empty(); ++back) {
            rest.push_back(std::move(kept.back()));
            kept.pop_back();
        }
    }
    return kept;
}

// run counts the words since the last punctuation. "Also" opening a sentence gets a comma unless
// "and", "the" or "a" follows. A word ending in a letter gets a comma before "and" plus a subject
// once four unpunctuated words have run, so "we shipped the build and we tested it" gets "build,".
void addCommas(std::vector<Token>& tokens) {
    int run = 0;
    for (size_t j = 0; j < tokens.size(); ++j) {
        Token& t = tokens[j];
        if (endsWithAny(t.text, ".,!?:;")) {
            run = 0;
            continue;
        }
        ++run;
        if (j + 2 >= tokens.size()) continue;
        const bool sentenceStart = j == 0 || endsWithAny(tokens[j - 1].text, ".!?:");
        const std::string& next = tokens[j + 1].core;
        // text.size() == 4 admits only a bare "also", with no punctuation or quotes attached.
        if (sentenceStart && t.core == "also" && t.text.size() == 4 && next != "and" && next != "the" && next != "a") {
            t.text += ",";
            run = 0;
            continue;
        }
        if (run >= 4 && next == "and" && TidyRules::subjects().count(tokens[j + 2].core) && !t.capital &&
            !TidyRules::subjects().count(t.core) && t.core != "both") {
            const icu::UnicodeString s = ut::u16(t.text);
            if (!s.isEmpty() && ut::isLetter(s.char32At(s.moveIndex32(s.length(), -1)))) {
                t.text += ",";
                run = 0;
            }
        }
    }
}

// Splitting at single spaces and dropping the empty pieces turns runs of spaces into one.
std::string line(std::string_view text) {
    std::vector<Token> tokens;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) tokens.push_back(makeToken(std::string(text.substr(start, end - start))));
        start = end + 1;
    }
    if (tokens.empty()) return "";
    tokens = removeStutters(std::move(tokens));
    addCommas(tokens);
    std::string joined;
    for (const Token& t : tokens) joined += (joined.empty() ? "" : " ") + t.text;
    return TidyRules::youKnow(joined);
}

}  // namespace

const std::unordered_set<std::string>& TidyRules::meantTwice() {
    static const std::unordered_set<std::string> set = {"that", "had",  "very", "really", "so",  "much", "many", "long",
                                                        "far",  "way",  "more", "bye",    "ha",  "yeah", "yes",  "no",
                                                        "blah", "etc",  "super", "big",   "now", "there"};
    return set;
}

const std::unordered_set<std::string>& TidyRules::subjects() {
    static const std::unordered_set<std::string> set = {"i",     "we",   "you",   "he",   "she",  "they",
                                                        "it",    "i'm",  "we're", "you're", "they're", "it's",
                                                        "i'll",  "we'll", "i'd",  "i've", "we've", "let's"};
    return set;
}

TidyRules::Result TidyRules::apply(std::string_view text) {
    Result r;
    r.text = clean(text);
    r.reasons = reasons(r.text);
    return r;
}

// An empty line yields an empty string, so blank lines and their newlines stay in place.
std::string TidyRules::clean(std::string_view text) {
    std::string out;
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        out += line(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

std::string TidyRules::youKnow(std::string_view text) {
    if (ut::lower(text).find("you know") == std::string::npos) return std::string(text);
    auto re = Formatter::regex(std::string_view(aside), Formatter::caseInsensitive);
    if (!re) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = ut::u16(text);  // the matcher reads it in place: it must outlive the matcher
    std::unique_ptr<icu::RegexMatcher> m(re->matcher(input, status));
    if (U_FAILURE(status)) return std::string(text);
    const icu::UnicodeString replaced = m->replaceAll(u" ", status);
    return U_SUCCESS(status) ? ut::u8(replaced) : std::string(text);
}

std::vector<std::string> TidyRules::reasons(std::string_view text) {
    icu::UnicodeString t = ut::trimWhitespace(ut::u16(text));
    t.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x2019)), icu::UnicodeString(u"'"));
    if (t.isEmpty()) return {"empty"};
    std::vector<std::string> out;
    // Blank text gives only "empty". A text opens well with an upper- or title-case letter, a
    // number character, a straight or curly opening quote, an apostrophe, "(" or "@".
    const UChar32 first = t.char32At(0);
    const bool opens = (ut::isLetter(first) && (u_isUUppercase(first) || u_istitle(first))) ||
                       (U_GET_GC_MASK(first) & U_GC_N_MASK) || first == u'"' || first == u'\'' || first == u'(' ||
                       first == 0x201C || first == u'@';
    if (!opens) out.push_back("lower-start");
    if (!search(finished, t)) out.push_back("unfinished");
    if (search(correction, t)) out.push_back("correction");
    if (search(command, t)) out.push_back("command");
    if (search(filler, t)) out.push_back("filler");
    // A sentence, ended by . ! ? or a newline, that holds more than runOnWords words is a run-on.
    // Only spaces separate words here, and the scan stops at the first run-on.
    int words = 0;
    bool inWord = false, runOn = false;
    for (int32_t i = 0; i < t.length() && !runOn; ++i) {
        const UChar c = t[i];
        if (c == u'.' || c == u'!' || c == u'?' || c == u'\n') {
            words = 0;
            inWord = false;
        } else if (c == u' ') {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            runOn = ++words > runOnWords;
        }
    }
    if (runOn) out.push_back("run-on");
    return out;
}

}  // namespace murmelo
