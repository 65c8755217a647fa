/*
 * Text operations for the menu rules, built on ICU, plus the type-ahead buffer rule. Matching
 * canonically decomposes both texts and accepts a hit only where it starts and ends on a grapheme
 * boundary from a root-locale character break iterator. Counting and first-character extraction
 * use the same iterator and fall back to code points when it cannot be built.
 */
#include "QMMenuKit/MenuRules.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace murmelo {
namespace QMMenuText {
namespace {

icu::UnicodeString u(const std::string& s) { return icu::UnicodeString::fromUTF8(s); }

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Horizontal space: the space separators and tab (no line breaks).
bool horizontalSpace(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

// Returns the input unchanged when the NFD normaliser cannot be obtained or fails, so callers then
// compare the text as given.
icu::UnicodeString decomposed(const icu::UnicodeString& s) {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(err);
    if (U_FAILURE(err)) return s;
    icu::UnicodeString out = nfd->normalize(s, err);
    return U_FAILURE(err) ? s : out;
}

// A null result means ICU could not build the iterator; each caller has its own fallback for that
// case.
std::unique_ptr<icu::BreakIterator> characters(const icu::UnicodeString& s) {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), err));
    if (U_FAILURE(err)) return nullptr;
    it->setText(s);
    return it;
}

// Every place where `needle` occurs in `hay` on whole characters, in canonically decomposed form.
bool findWhole(const std::string& haystack, const std::string& needle, bool prefixOnly) {
    const icu::UnicodeString hay = decomposed(u(haystack)), pin = decomposed(u(needle));
    if (pin.isEmpty()) return true;
    auto it = characters(hay);
    int32_t from = 0;
    while (true) {
        const int32_t at = hay.indexOf(pin, from);
        if (at < 0) return false;
        // With prefixOnly only an occurrence at 0 counts; once that one fails the boundary test,
        // any later hit lies past 0 and the answer is false.
        if (prefixOnly && at != 0) return false;
        // A match that starts or ends inside a character (a base letter without its mark) is no match.
        if (!it || (it->isBoundary(at) && it->isBoundary(at + pin.length()))) return true;
        // Steps one code unit past the last hit so overlapping occurrences are still tried.
        // Example: "é" decomposes to e plus U+0301, and needle "e" is found at 0, but 1 is no
        // boundary, so the search resumes at 1, finds nothing and returns false.
        from = at + 1;
    }
}

}  // namespace

std::string lowercase(const std::string& s) {
    icu::UnicodeString t = u(s);
    t.toLower(icu::Locale::getRoot());
    return utf8(t);
}

std::string normalise(const std::string& s) {
    const icu::UnicodeString t = u(s);
    int32_t a = 0, b = t.length();
    while (a < b && horizontalSpace(t.char32At(a))) a = t.moveIndex32(a, 1);
    while (b > a) {
        const int32_t prev = t.moveIndex32(b, -1);
        if (!horizontalSpace(t.char32At(prev))) break;
        b = prev;
    }
    icu::UnicodeString mid(t, a, b - a);
    mid.toLower(icu::Locale::getRoot());
    return utf8(mid);
}

bool contains(const std::string& haystack, const std::string& needle) { return findWhole(haystack, needle, false); }

bool startsWith(const std::string& haystack, const std::string& needle) { return findWhole(haystack, needle, true); }

size_t characterCount(const std::string& s) {
    const icu::UnicodeString t = u(s);
    auto it = characters(t);
    // Without an iterator the count is in code points; the empty text gives 0 either way.
    if (!it) return size_t(t.countChar32());
    size_t n = 0;
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++n;
    return n;
}

std::string firstCharacter(const std::string& s) {
    const icu::UnicodeString t = u(s);
    if (t.isEmpty()) return {};
    auto it = characters(t);
    // following(0) is the end of the first grapheme cluster; without an iterator only the first
    // code point is taken.
    const int32_t end = it ? it->following(0) : t.moveIndex32(0, 1);
    return utf8(icu::UnicodeString(t, 0, end == icu::BreakIterator::DONE ? t.length() : end));
}

bool isLetterOrNumber(const std::string& character) {
    const icu::UnicodeString t = u(character);
    if (t.isEmpty()) return false;
    // Only the first code point's general category decides, so a text starting with a combining
    // mark answers false.
    switch (u_charType(t.char32At(0))) {
    case U_UPPERCASE_LETTER: case U_LOWERCASE_LETTER: case U_TITLECASE_LETTER: case U_MODIFIER_LETTER:
    case U_OTHER_LETTER: case U_DECIMAL_DIGIT_NUMBER: case U_LETTER_NUMBER: case U_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

std::optional<std::string> repeatedCharacter(const std::string& s) {
    // Works on the decomposed text, so precomposed and decomposed spellings count as equal and the
    // result comes back decomposed. "aaa" gives "a"; "a" or "ab" gives nothing.
    const icu::UnicodeString t = decomposed(u(s));
    auto it = characters(t);
    if (!it) return std::nullopt;
    std::vector<icu::UnicodeString> parts;
    int32_t prev = it->first();
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; prev = p, p = it->next())
        parts.emplace_back(t, prev, p - prev);
    if (parts.size() < 2) return std::nullopt;
    for (const auto& part : parts)
        if (part != parts.front()) return std::nullopt;
    return utf8(parts.front());
}

}  // namespace QMMenuText

namespace QMMenuRules {

std::string typeAheadBuffer(const std::string& buffer, const std::string& typed, double lastAt, double now) {
    const std::string key = QMMenuText::lowercase(typed);
    // Compared in whole nanoseconds so a gap of exactly one second still appends.
    const double gap = now - lastAt;
    // A non-finite gap, as when lastAt is distantPast, or one above a second starts afresh with
    // just the key. A gap of 1.0000000004 rounds to 1000000000 ns and appends; 1.0000000006 rounds
    // to 1000000001 and restarts.
    if (!std::isfinite(gap) || std::llround(gap * 1e9) > 1'000'000'000LL) return key;
    return buffer + key;
}

}  // namespace QMMenuRules
}  // namespace murmelo
