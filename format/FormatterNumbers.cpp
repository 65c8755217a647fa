// The house style for numbers, units of measure, times of day and percentages.
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include <unicode/uchar.h>

#include "format/Formatter.h"
#include "format/FormatterRewrite.h"
#include "format/UnicodeText.h"

namespace murmelo {

namespace ut = unicode_text;
using formatter_detail::lastWordBefore;
using formatter_detail::rewrite;
using Groups = std::vector<icu::UnicodeString>;

namespace {

using WordSet = std::unordered_set<std::string>;

// Words that, just before a digit, mark it as a label rather than a count, so houseSmallNumbers
// leaves "Section 3" alone; compared in core form.
const WordSet& labelWords() {
    static const WordSet s{"section", "chapter", "page",   "pages",  "step",     "steps",  "passage", "version",
                           "level",   "floor",   "room",   "gate",   "route",    "figure", "table",   "item",
                           "part",    "number",  "no",     "iphone", "ipad",     "m",      "ios",     "macos",
                           "window",  "slot",    "row",    "column", "game",     "season", "episode", "track",
                           "lane",    "phase",   "stage",  "round",  "tier",     "class",  "grade",   "unit",
                           "suite",   "apartment", "terminal", "seat", "line",   "question"};
    return s;
}

// Unit names and abbreviations in lower case, compared against a word's unitCore; a number just
// before one is read as a measurement.
const WordSet& unitWords() {
    static const WordSet s{"mg",         "mcg",         "g",          "kg",          "ml",         "l",
                           "cc",         "iu",          "oz",         "lb",          "lbs",        "mm",
                           "cm",         "km",          "mph",        "milligram",   "milligrams", "microgram",
                           "micrograms", "gram",        "grams",      "kilogram",    "kilograms",  "milliliter",
                           "milliliters", "liter",      "liters",     "millimeter",  "millimeters", "centimeter",
                           "centimeters", "kilometer",  "kilometers"};
    return s;
}

// Words that can come just before a number word inside a longer spoken number ("twenty five", "one
// point five", "a half"). When one precedes, the number word stays spelled out.
const WordSet& numberJoiners() {
    static const WordSet s{"twenty",  "thirty", "forty",    "fifty", "sixty", "seventy", "eighty",
                           "ninety",  "hundred", "thousand", "point", "and",   "a",       "half"};
    return s;
}

// Maps full unit names to the short forms unitsShort writes. Keys are lower case because lookups
// use the lowered match; milliliters become "mL" with a capital L.
const std::unordered_map<std::string, std::string>& unitShort() {
    static const std::unordered_map<std::string, std::string> m{
        {"milligram", "mg"},    {"milligrams", "mg"},    {"microgram", "mcg"},   {"micrograms", "mcg"},
        {"kilogram", "kg"},     {"kilograms", "kg"},     {"gram", "g"},          {"grams", "g"},
        {"milliliter", "mL"},   {"milliliters", "mL"},   {"millimeter", "mm"},   {"millimeters", "mm"},
        {"centimeter", "cm"},   {"centimeters", "cm"},   {"kilometer", "km"},    {"kilometers", "km"}};
    return m;
}

// "one" to "twelve" -> 1 to 12: the hour words, the number words before units and the percent words.
const std::unordered_map<std::string, int>& hourWords() {
    static const std::unordered_map<std::string, int> m{
        {"one", 1}, {"two", 2},   {"three", 3}, {"four", 4},   {"five", 5},    {"six", 6},
        {"seven", 7}, {"eight", 8}, {"nine", 9}, {"ten", 10}, {"eleven", 11}, {"twelve", 12}};
    return m;
}

// Indexed by digit minus one: '3' gives index 2, "three".
const std::vector<std::string>& smallNumberWords() {
    static const std::vector<std::string> v{"one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    return v;
}

const WordSet& digitKeepers() {
    // Compared in core form, so "a.m." is "a.m".
    static const WordSet s{"am", "pm", "a.m", "p.m", "o'clock", "percent", "of", "to", "and", "or", "x", "by"};
    return s;
}

// Lower-cased without trimming, so punctuation stays and "five," does not equal "five".
std::string lowered(const icu::UnicodeString& s) { return ut::u8(ut::lower(s)); }

// A word's core: lower-cased, non-letters trimmed from both ends.
std::string core(const icu::UnicodeString& w) { return ut::u8(ut::lower(ut::trimNonLetters(w))); }

// Plain ASCII digits only; anything else is no number here.
std::optional<int> asciiNumber(const icu::UnicodeString& s) {
    // Four digits at most keeps the value below 10000, far from int overflow. The per-character
    // check rejects non-ASCII digits, which ICU's \d in the patterns also matches.
    if (s.isEmpty() || s.length() > 4) return std::nullopt;
    int n = 0;
    for (int32_t i = 0; i < s.length(); ++i) {
        char16_t c = s.charAt(i);
        if (c < u'0' || c > u'9') return std::nullopt;
        n = n * 10 + (c - u'0');
    }
    return n;
}

icu::UnicodeString num(int n) { return ut::u16(std::to_string(n)); }

}  // namespace

// Hours 7 to 11 are taken as morning and all others as afternoon. "eight o'clock" gives 8am,
// "three o'clock" gives 3pm, and 12 gives pm.
std::string Formatter::meridiem(int hour) { return hour >= 7 && hour <= 11 ? "am" : "pm"; }

// Returns the first non-empty slash-separated piece of the lower-cased word, with non-letters
// trimmed from its ends. "mg/day" gives "mg", "/mg." gives "mg", and a word with no such piece
// gives "".
std::string Formatter::unitCore(std::string_view word) {
    icu::UnicodeString w = ut::lower(ut::u16(word));
    icu::UnicodeString first;
    int32_t start = 0;
    while (start <= w.length()) {
        int32_t slash = w.indexOf(u'/', start);
        int32_t end = slash < 0 ? w.length() : slash;
        if (end > start) {
            first = icu::UnicodeString(w, start, end - start);
            break;
        }
        if (slash < 0) break;
        start = slash + 1;
    }
    return ut::u8(ut::trimNonLetters(first));
}

std::string Formatter::unitDigits(std::string_view text) {
    std::vector<icu::UnicodeString> words = ut::splitSpaces(ut::u16(text));
    const auto& numbers = hourWords();
    // The last word is skipped because it has no following unit.
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i].length() < 3 || words[i].length() > 6) continue;  // "one" to "twelve"
        auto n = numbers.find(lowered(words[i]));
        if (n == numbers.end()) continue;
        std::string unit = unitCore(ut::u8(words[i + 1]));
        // "g" and "l" are not counted as units here, so "five g and nine l" stays as it is.
        if (!unitWords().count(unit) || unit == "g" || unit == "l") continue;
        if (i > 0) {
            std::string prev = lowered(words[i - 1]);
            // A joiner or number word before marks a compound number. In "twenty five mg" the
            // "five" stays a word, and so does the last "five" in "one point five mg".
            if (numberJoiners().count(prev) || numbers.count(prev)) continue;
        }
        words[i] = num(n->second);
    }
    return ut::u8(ut::joinSpaces(words));
}

std::string Formatter::smallDigits(std::string_view text) {
    static const std::unordered_map<std::string, std::string> digits{{"two", "2"},  {"three", "3"}, {"four", "4"},
                                                                     {"five", "5"}, {"six", "6"},   {"seven", "7"},
                                                                     {"eight", "8"}, {"nine", "9"}};
    // Matches two to nine, not after a word character or hyphen, when a space and a letter follow;
    // "one" is absent, so "no one came" keeps its word. The space is part of the match and is
    // written back after the digit.
    return ut::u8(rewrite(ut::u16(text), "(?<![\\w-])(two|three|four|five|six|seven|eight|nine) (?=[A-Za-z])",
                          [](const Groups& g, const icu::UnicodeString& before) -> std::optional<icu::UnicodeString> {
                              // A joiner before it, as in "twenty two people", keeps the word;
                              // lastWordBefore has already lower-cased it.
                              if (numberJoiners().count(ut::u8(lastWordBefore(before)))) return std::nullopt;
                              auto d = digits.find(lowered(g[1]));
                              if (d == digits.end()) return std::nullopt;
                              return ut::u16(d->second + " ");
                          }));
}

std::string Formatter::houseSmallNumbers(std::string_view text) {
    std::vector<icu::UnicodeString> words = ut::splitSpaces(ut::u16(text));
    std::vector<icu::UnicodeString> out = words;
    for (size_t i = 0; i < words.size(); ++i) {
        const icu::UnicodeString& w = words[i];
        // Only a lone digit 1 to 9 is spelled out; "12", "$3" and "4.2%" are longer tokens and
        // stay.
        if (w.length() != 1 || w.charAt(0) < u'1' || w.charAt(0) > u'9') continue;
        if (i + 1 >= words.size()) continue;
        const icu::UnicodeString& next = words[i + 1];
        // The next word must start with a letter, so a digit before punctuation or another number
        // stays.
        if (next.isEmpty() || !ut::isLetter(next.char32At(0))) continue;
        // Digits stay before time, percent and range words, and before a unit, where "5 mg/day" is
        // judged by its first slash part. They also stay after a label word. All checks read the
        // original words, not earlier replacements.
        if (digitKeepers().count(core(next))) continue;
        if (unitWords().count(unitCore(ut::u8(next)))) continue;
        if (i > 0 && labelWords().count(core(words[i - 1]))) continue;
        icu::UnicodeString word = ut::u16(smallNumberWords()[w.charAt(0) - u'1']);
        // Capitalized at the start of the text or after a word ending in ".", "?" or "!", so "2
        // nights is enough" becomes "Two nights is enough".
        bool capital = i == 0;
        if (i > 0 && !words[i - 1].isEmpty()) {
            char16_t last = words[i - 1].charAt(words[i - 1].length() - 1);
            capital = last == u'.' || last == u'?' || last == u'!';
        }
        out[i] = capital ? ut::upperFirst(word) : word;
    }
    return ut::u8(ut::joinSpaces(out));
}

std::string Formatter::houseTimes(std::string_view text) {
    icu::UnicodeString t = ut::u16(text);
    // The case-folded copy is made once from the input and used only to test for "clock", so
    // o'clock in any case enables the second pass.
    icu::UnicodeString foldedText(t);
    foldedText.foldCase(U_FOLD_CASE_DEFAULT);
    // Each pass needs a digit, "clock" or a colon respectively; without it the pass cannot match.
    bool digits = false;
    // Stops at the first digit and steps by code point, so a surrogate pair counts as one
    // character.
    for (int32_t i = 0; i < t.length() && !digits;) {
        UChar32 c = t.char32At(i);
        digits = u_isdigit(c);
        i += U16_LENGTH(c);
    }
    // 1. Clock times with a.m. or p.m.
    if (digits)
        t = rewrite(t, "\\b(\\d{1,2})(?::(\\d{2}))?\\s?([ap])\\.?\\s?m\\b(?:\\.(?=\\s+(?-i:[a-z])))?",
                [](const Groups& g, const icu::UnicodeString&) -> std::optional<icu::UnicodeString> {
                    // First pass: "3 p.m." and "3 pm" become "3pm", "8:15 AM" becomes "8:15am",
                    // and ":00" minutes are dropped. Hours outside 1 to 12, or non-ASCII digits,
                    // leave the match as it is. The dot after m is consumed only before whitespace
                    // and a lower-case letter, so "3 p.m. today" loses it while a sentence-final
                    // "3 p.m." keeps it as "3pm.".
                    auto h = asciiNumber(g[1]);
                    if (!h || *h < 1 || *h > 12) return std::nullopt;
                    icu::UnicodeString r = num(*h);
                    if (!g[2].isEmpty() && g[2] != u"00") r += icu::UnicodeString(u":") + g[2];
                    r += ut::lower(g[3]) == u"a" ? u"am" : u"pm";
                    return r;
                });
    // 2. O'clock, said as digits or as an hour word.
    if (foldedText.indexOf(u"clock", 5, 0) >= 0)
        t = rewrite(t,
                "\\b(\\d{1,2}|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve) o['\u2019]clock\\b",
                [](const Groups& g, const icu::UnicodeString&) -> std::optional<icu::UnicodeString> {
                    // Second pass: a digit hour or an hour word before o'clock, with a straight or
                    // curly apostrophe, becomes digits plus meridiem's suffix, so "three o'clock"
                    // gives "3pm".
                    std::optional<int> h = asciiNumber(g[1]);
                    if (!h) {
                        auto w = hourWords().find(lowered(g[1]));
                        if (w != hourWords().end()) h = w->second;
                    }
                    if (!h || *h < 1 || *h > 12) return std::nullopt;
                    return num(*h) + ut::u16(meridiem(*h));
                });
    // 3. Bare clock times after a time word.
    if (t.indexOf(u':') >= 0)
        t = rewrite(t, "\\b(at|by|before|after|until|around|from|the)\\s(\\d{1,2}):(\\d{2})\\b(?!\\s?[ap]m)(?![:\\d])",
                [](const Groups& g, const icu::UnicodeString&) -> std::optional<icu::UnicodeString> {
                    // Third pass: H:MM after a time word, with no am or pm after it and no further
                    // colon or digit, gets meridiem's suffix. "at 10:30" gives "at 10:30am" and
                    // "the 3:00" gives "the 3pm". "3:1" has one minute digit and is not matched;
                    // the time word keeps its original case.
                    auto h = asciiNumber(g[2]);
                    if (!h || *h < 1 || *h > 12 || !asciiNumber(g[3])) return std::nullopt;
                    icu::UnicodeString r = g[1] + u" " + num(*h);
                    if (g[3] != u"00") r += icu::UnicodeString(u":") + g[3];
                    return r + ut::u16(meridiem(*h));
                });
    return ut::u8(t);
}

std::string Formatter::timeStyled(std::string_view text, std::string_view style) {
    // "compact" is the form houseTimes produces, so the text is returned as given.
    if (style == "compact") return std::string(text);
    const std::string st(style);
    return ut::u8(rewrite(
        ut::u16(text), "(?<![\\w:.])(\\d{1,2})(?::(\\d{2}))?(am|pm)\\b(\\.(?![.\\w]))?",
        [st](const Groups& g, const icu::UnicodeString&) -> std::optional<icu::UnicodeString> {
            // The pattern takes an hour not after a word character, colon or dot, optional
            // minutes, then am or pm. Group 4 takes a following dot only when no dot or word
            // character comes after it, which is a sentence end. "14pm" fails the range check and
            // stays.
            auto h = asciiNumber(g[1]);
            if (!h || *h < 1 || *h > 12) return std::nullopt;
            bool pm = ut::lower(g[3]) == u"pm";
            icu::UnicodeString minutes = g[2].isEmpty() ? icu::UnicodeString() : icu::UnicodeString(u":") + g[2];
            // The spaced form keeps a sentence-end dot, so "3pm." becomes "3 PM.".
            if (st == "spaced") return num(*h) + minutes + (pm ? u" PM" : u" AM") + g[4];
            // The dotted form drops that dot because "p.m." already ends with one, so "3pm. Then"
            // becomes "3 p.m. Then".
            if (st == "dotted") return num(*h) + minutes + (pm ? u" p.m." : u" a.m.");
            if (st == "24h") {
                // 12 counts as 0 before 12 is added for pm: 12am gives 0, 3pm gives 15 and 12pm
                // gives 12. Missing minutes become "00", so "3pm" is "15:00" and "8:15am" is
                // "08:15".
                int hour24 = (*h == 12 ? 0 : *h) + (pm ? 12 : 0);
                char buf[8];
                std::snprintf(buf, sizeof buf, "%02d:", hour24);
                return ut::u16(buf) + (g[2].isEmpty() ? icu::UnicodeString(u"00") : g[2]) + g[4];
            }
            // Any other style name leaves the time as it is.
            return std::nullopt;
        }));
}

std::string Formatter::unitsShort(std::string_view text) {
    return ut::u8(rewrite(
        ut::u16(text),
        "\\b(\\d+(?:\\.\\d+)?) (milligrams?|micrograms?|kilograms?|grams?|milliliters?|millimeters?|centimeters?|"
        "kilometers?)\\b",
        [](const Groups& g, const icu::UnicodeString&) -> std::optional<icu::UnicodeString> {
            // The lookup uses the lowered unit because the pattern matches any case, so "2.5
            // Milliliters" gives "2.5 mL". A unit with no number before it is not matched.
            auto s = unitShort().find(lowered(g[2]));
            if (s == unitShort().end()) return std::nullopt;
            return g[1] + u" " + ut::u16(s->second);
        }));
}

std::string Formatter::percentStyled(std::string_view text, std::string_view style) {
    // Each form needs its literal: "%" for the word style, the word percent (any case) otherwise.
    if (style == "word" && text.find('%') == std::string_view::npos) return std::string(text);
    // Every style other than "word" produces the sign form.
    if (style != "word") {
        icu::UnicodeString foldedText = ut::u16(text);
        if (foldedText.foldCase(U_FOLD_CASE_DEFAULT).indexOf(u"percent", 7, 0) < 0) return std::string(text);
    }
    if (style == "word") {
        return ut::u8(rewrite(ut::u16(text), "(?<![\\w/.])(\\d+(?:\\.\\d+)?)%(?!\\w)",
                              [](const Groups& g, const icu::UnicodeString&) -> std::optional<icu::UnicodeString> {
                                  // "5%" becomes "5 percent" unless a word character, slash or dot
                                  // is before the number or a word character follows the sign, so
                                  // a URL's "5%20off" stays.
                                  return g[1] + u" percent";
                              }));
    }
    return ut::u8(rewrite(
        ut::u16(text),
        "(?<![\\w-])(\\d+(?:\\.\\d+)?|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve) percent\\b",
        [](const Groups& g, const icu::UnicodeString& before) -> std::optional<icu::UnicodeString> {
            // Number words one to twelve become digits unless a joiner or another number word
            // comes before them: "five percent" gives "5%" but "twenty five percent" stays. Digit
            // forms such as "12.5" simply take the sign.
            auto w = hourWords().find(lowered(g[1]));
            if (w != hourWords().end()) {
                std::string prev = ut::u8(lastWordBefore(before));
                if (numberJoiners().count(prev) || hourWords().count(prev)) return std::nullopt;
                return num(w->second) + u"%";
            }
            return g[1] + u"%";
        }));
}

}  // namespace murmelo
