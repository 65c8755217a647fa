/*
 * Converts text between UTF-8 and ICU's UTF-16 strings, classifies code points by general category
 * or Unicode property, and trims, splits, case-maps and compares text. Boundaries of characters
 * come from ICU grapheme-cluster breaking: every grapheme function shares one character break
 * iterator per thread and calls `setText` before use, so no call depends on a position left by
 * another. Case mapping uses the root locale. Normalisation returns its input unchanged whenever
 * ICU reports a failure.
 */
#include "format/UnicodeText.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

namespace murmelo::unicode_text {

namespace {

// `thread_local` gives each thread its own iterator, created on first use, so threads never share
// the text bound by `setText`.
icu::BreakIterator& characterBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> b(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return b;
    }();
    return *it;
}

// Walks code points inward from both ends while `keep` is false; `U16_LENGTH` steps over a whole
// surrogate pair, and the second loop stops at `start`, so a text with nothing kept yields an
// empty string. Example for whitespace: "  ab " gives start 2 and end 4, so "ab".
template <class Keep>
icu::UnicodeString trimWith(const icu::UnicodeString& s, Keep keep) {
    int32_t start = 0, end = s.length();
    while (start < end) {
        UChar32 c = s.char32At(start);
        if (keep(c)) break;
        start += U16_LENGTH(c);
    }
    while (end > start) {
        UChar32 c = s.char32At(end - 1);
        if (keep(c)) break;
        end -= U16_LENGTH(c);
    }
    return icu::UnicodeString(s, start, end - start);
}

}  // namespace

icu::UnicodeString u16(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string u8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// The result holds UTF-16 code units, so its length counts a supplementary character as two.
std::u16string units(std::string_view utf8) {
    const icu::UnicodeString u = u16(utf8);
    return std::u16string(u.getBuffer(), static_cast<size_t>(u.length()));
}

std::string utf8(std::u16string_view units) {
    return u8(icu::UnicodeString(units.data(), static_cast<int32_t>(units.size())));
}

bool isLetter(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0; }
bool isLetterOrNumber(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }
// Marks (M*) are counted too, so a combining accent inside a word does not end it.
bool isAlphanumeric(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0; }
bool isWhitespaceOrNewline(UChar32 c) { return u_isUWhiteSpace(c); }
// A tab plus the Zs space separators; line breaks are excluded so a trim never removes a newline.
bool isHorizontalSpace(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }
bool isNewlineScalar(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }
bool isNumber(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0; }
bool isUppercase(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_UPPERCASE); }
bool isLowercase(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_LOWERCASE); }
bool isPunctuation(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_P_MASK) != 0; }

UChar32 leadScalar(const icu::UnicodeString& grapheme) { return grapheme.isEmpty() ? 0 : grapheme.char32At(0); }

std::vector<icu::UnicodeString> graphemes(std::string_view utf8) { return graphemes(u16(utf8)); }

// Indices are clamped to `to` and to the vector size; `from` at or beyond either gives an empty
// string.
std::string joined(const std::vector<icu::UnicodeString>& chars, size_t from, size_t to) {
    icu::UnicodeString out;
    for (size_t i = from; i < chars.size() && i < to; ++i) out += chars[i];
    return u8(out);
}

// Compares whole clusters element by element, so a part must line up with cluster boundaries to
// match.
bool hasSuffixChars(const std::vector<icu::UnicodeString>& s, const std::vector<icu::UnicodeString>& part) {
    if (part.size() > s.size()) return false;
    return std::equal(part.begin(), part.end(), s.end() - static_cast<std::ptrdiff_t>(part.size()));
}

bool hasPrefixChars(const std::vector<icu::UnicodeString>& s, const std::vector<icu::UnicodeString>& part) {
    if (part.size() > s.size()) return false;
    return std::equal(part.begin(), part.end(), s.begin());
}

icu::UnicodeString trimWhitespace(const icu::UnicodeString& s) {
    return trimWith(s, [](UChar32 c) { return !isWhitespaceOrNewline(c); });
}
icu::UnicodeString trimHorizontal(const icu::UnicodeString& s) {
    return trimWith(s, [](UChar32 c) { return !isHorizontalSpace(c); });
}
icu::UnicodeString trimNonAlphanumeric(const icu::UnicodeString& s) {
    return trimWith(s, [](UChar32 c) { return isAlphanumeric(c); });
}
icu::UnicodeString trimNonLetters(const icu::UnicodeString& s) {
    return trimWith(s, [](UChar32 c) { return isLetter(c); });
}
std::string trimWhitespace(std::string_view s) { return u8(trimWhitespace(u16(s))); }

icu::UnicodeString lower(const icu::UnicodeString& s) {
    icu::UnicodeString r(s);
    r.toLower(icu::Locale::getRoot());
    return r;
}
icu::UnicodeString upper(const icu::UnicodeString& s) {
    icu::UnicodeString r(s);
    r.toUpper(icu::Locale::getRoot());
    return r;
}
std::string lower(std::string_view s) { return u8(lower(u16(s))); }

// Full default case folding, so texts that differ only in letter case compare equal.
bool equalsIgnoringCase(const icu::UnicodeString& a, const icu::UnicodeString& b) {
    return a.caseCompare(b, U_FOLD_CASE_DEFAULT) == 0;
}

// `following(0)` is the end of the first cluster; DONE falls back to the whole length.
int32_t firstGraphemeEnd(const icu::UnicodeString& s) {
    if (s.isEmpty()) return 0;
    auto& it = characterBreaks();
    it.setText(s);
    int32_t end = it.following(0);
    return end == icu::BreakIterator::DONE ? s.length() : end;
}

// `preceding(length)` is where the last cluster starts; an empty text returns 0.
int32_t lastGraphemeStart(const icu::UnicodeString& s) {
    if (s.isEmpty()) return 0;
    auto& it = characterBreaks();
    it.setText(s);
    int32_t start = it.preceding(s.length());
    return start == icu::BreakIterator::DONE ? 0 : start;
}

// Counts every boundary after the first, so each counted boundary ends one cluster.
int32_t graphemeCount(const icu::UnicodeString& s) {
    if (s.isEmpty()) return 0;
    auto& it = characterBreaks();
    it.setText(s);
    int32_t n = 0;
    it.first();
    while (it.next() != icu::BreakIterator::DONE) ++n;
    return n;
}

// Each cluster is the slice between two consecutive boundaries.
std::vector<icu::UnicodeString> graphemes(const icu::UnicodeString& s) {
    std::vector<icu::UnicodeString> out;
    if (s.isEmpty()) return out;
    auto& it = characterBreaks();
    it.setText(s);
    int32_t start = it.first();
    for (int32_t end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next())
        out.emplace_back(s, start, end - start);
    return out;
}

icu::UnicodeString firstGrapheme(const icu::UnicodeString& s) { return icu::UnicodeString(s, 0, firstGraphemeEnd(s)); }
icu::UnicodeString lastGrapheme(const icu::UnicodeString& s) {
    int32_t start = lastGraphemeStart(s);
    return icu::UnicodeString(s, start);
}

// Only the first cluster is case-mapped and the rest is appended untouched; the mapped part can
// change length, as "ß" upper-cases to "SS".
icu::UnicodeString upperFirst(const icu::UnicodeString& s) {
    int32_t end = firstGraphemeEnd(s);
    if (end == 0) return s;
    return upper(icu::UnicodeString(s, 0, end)) + icu::UnicodeString(s, end);
}

icu::UnicodeString lowerFirst(const icu::UnicodeString& s) {
    int32_t end = firstGraphemeEnd(s);
    if (end == 0) return s;
    return lower(icu::UnicodeString(s, 0, end)) + icu::UnicodeString(s, end);
}

// Only U+0020 splits: "a  b" gives "a", "" and "b", and an empty text gives one empty piece, so
// `joinSpaces` rebuilds the input exactly.
std::vector<icu::UnicodeString> splitSpaces(const icu::UnicodeString& s) {
    std::vector<icu::UnicodeString> out;
    int32_t start = 0;
    for (;;) {
        int32_t sp = s.indexOf(static_cast<char16_t>(u' '), start);
        if (sp < 0) {
            out.emplace_back(s, start);
            return out;
        }
        out.emplace_back(s, start, sp - start);
        start = sp + 1;
    }
}

icu::UnicodeString joinSpaces(const std::vector<icu::UnicodeString>& words) {
    icu::UnicodeString out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i) out.append(u' ');
        out.append(words[i]);
    }
    return out;
}

// Works per UTF-16 unit: the listed ASCII symbols and the four whitespace characters get a
// backslash, and anything else, non-ASCII included, is copied as it is.
icu::UnicodeString escapePattern(const icu::UnicodeString& s) {
    static const std::u16string_view special = u"\\^$.|?*+()[]{}-/&#~!\"%',:;<=>@_`";
    icu::UnicodeString out;
    for (int32_t i = 0; i < s.length(); ++i) {
        char16_t c = s.charAt(i);
        if (special.find(c) != std::u16string_view::npos) out.append(u'\\');
        // Whitespace characters are escaped too, so no pattern flag can make them insignificant.
        else if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') out.append(u'\\');
        out.append(c);
    }
    return out;
}

// If no NFC instance is available the input is returned. Status is reset before `normalize` so a
// warning from the quick check cannot fail it.
icu::UnicodeString nfc(const icu::UnicodeString& s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !n) return s;
    // Most field text is already composed; the quick check spares the copy.
    if (n->isNormalized(s, status) && U_SUCCESS(status)) return s;
    status = U_ZERO_ERROR;
    icu::UnicodeString out = n->normalize(s, status);
    return U_SUCCESS(status) ? out : s;
}

std::string nfc(std::string_view utf8) { return u8(nfc(u16(utf8))); }

// Exact equality is tried first, so identical texts are never normalised.
bool canonicallyEqual(const icu::UnicodeString& a, const icu::UnicodeString& b) {
    return a == b || nfc(a) == nfc(b);
}

// The UTF-8 form compares the raw bytes first and normalises only when they differ.
bool canonicallyEqual(std::string_view a, std::string_view b) { return a == b || nfc(a) == nfc(b); }

}  // namespace murmelo::unicode_text
