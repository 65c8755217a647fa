/*
 * UTF-8 text helpers built on ICU. Case mapping, folding and grapheme breaking go through UTF-16
 * UnicodeString values; scalar lists come from ICU's UTF-8 macros; the trims decode to scalars,
 * cut both ends and encode again. Invalid input bytes come out as U+FFFD.
 */
#include "dictionary/VoiceText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace murmelo::voicetext {

std::string lower(std::string_view s) {
    // fromUTF8 turns ill-formed bytes into U+FFFD, so the output is always valid UTF-8.
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::vector<std::string> characters(std::string_view s) {
    std::vector<std::string> out;
    // An empty text gives an empty list without building an iterator.
    if (s.empty()) return out;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator each scalar becomes its own character, so a letter followed by a
    // combining mark would count as two.
    if (U_FAILURE(status) || !it) {
        for (char32_t c : scalars(s)) out.push_back(fromScalars(std::u32string(1, c)));
        return out;
    }
    it->setText(u);
    int32_t start = it->first();
    // first() is 0 and each next() ends one cluster; "ab" gives boundaries 0, 1, 2 and the pieces
    // "a" and "b".
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        std::string piece;
        u.tempSubStringBetween(start, end).toUTF8String(piece);
        out.push_back(std::move(piece));
    }
    return out;
}

// Builds the full list just to count it.
std::size_t characterCount(std::string_view s) { return characters(s).size(); }

std::u32string scalars(std::string_view s) {
    std::u32string out;
    int32_t i = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto n = static_cast<int32_t>(s.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string fromScalars(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) {
        uint8_t buf[4];
        int32_t len = 0;
        UBool err = false;
        // err is set for values UTF-8 cannot hold, such as surrogates; those scalars are left out.
        U8_APPEND(buf, len, 4, static_cast<UChar32>(c), err);
        if (!err) out.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(len));
    }
    return out;
}

bool isLetter(std::string_view character) {
    auto sc = scalars(character);
    // Only the first scalar is tested, so a letter with a following mark counts; an empty text
    // does not.
    return !sc.empty() && u_hasBinaryProperty(static_cast<UChar32>(sc[0]), UCHAR_ALPHABETIC);
}

bool isAlnumScalar(char32_t c) {
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isLetterOrNumberScalar(char32_t c) {
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    // Unlike isAlnumScalar, marks count only when they carry the Alphabetic property.
    return (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0 || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool isUpperScalar(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool isNewlineScalar(char32_t c) {
    // Line feed, carriage return, vertical tab, form feed, next line, line separator and paragraph
    // separator.
    return c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespaceScalar(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) || isNewlineScalar(c); }

namespace {
template <typename Pred>
std::string trimWith(std::string_view s, Pred drop) {
    // Both ends move inward while drop holds; if every scalar is dropped they meet and the result
    // is empty.
    auto sc = scalars(s);
    std::size_t b = 0, e = sc.size();
    while (b < e && drop(sc[b])) ++b;
    while (e > b && drop(sc[e - 1])) --e;
    return fromScalars(std::u32string_view(sc).substr(b, e - b));
}
}  // namespace

std::string trimSpaces(std::string_view s) {
    // Line breaks survive: " \tab\n" becomes "ab\n".
    return trimWith(s, [](char32_t c) { return isWhitespaceScalar(c) && !isNewlineScalar(c); });
}

std::string trimAllWhitespace(std::string_view s) {
    return trimWith(s, [](char32_t c) { return isWhitespaceScalar(c); });
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    icu::UnicodeString ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
    icu::UnicodeString ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
    // Compares after default case folding, so "ABC" and "abc" are equal.
    return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

}  // namespace murmelo::voicetext
