/*
 * Turns UTF-8 into NFC-normalized Unicode scalars and back, lower-cases, trims and splits text
 * into word runs, all through ICU. scalars() is the unit every length is counted in, and split()
 * takes a predicate such as isAlphanumeric so the caller decides which scalars belong to words.
 */
#include "speech/HeardText.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace murmelo::heard_text {

namespace {
icu::UnicodeString nfc(std::string_view utf8) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    // If ICU cannot supply or apply the NFC normalizer, the text goes on unnormalized rather than
    // failing.
    if (U_FAILURE(status) || !n) return u;
    icu::UnicodeString out = n->normalize(u, status);
    return U_FAILURE(status) ? u : out;
}

std::u32string toScalars(const icu::UnicodeString& u) {
    std::u32string out;
    out.reserve(size_t(u.length()));
    // Walks the UTF-16 text one code point at a time: U16_LENGTH steps 2 over a surrogate pair and
    // 1 otherwise, so each scalar is pushed once.
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        out.push_back(char32_t(c));
        i += U16_LENGTH(c);
    }
    return out;
}

bool isWhite(char32_t c) { return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE); }
}  // namespace

std::u32string scalars(std::string_view utf8) { return toScalars(nfc(utf8)); }

std::string utf8(std::u32string_view s) {
    icu::UnicodeString u;
    for (char32_t c : s) u.append(UChar32(c));
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string lower(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    // The root locale applies no language-specific mappings, so the same text lowers the same way
    // whatever the device's language.
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string trim(std::string_view text) {
    // Trimming works on the scalars as decoded, without NFC.
    const std::u32string s = toScalars(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size()))));
    size_t b = 0, e = s.size();
    while (b < e && isWhite(s[b])) ++b;
    while (e > b && isWhite(s[e - 1])) --e;
    if (b == 0 && e == s.size()) {
        // Nothing to cut: keep the bytes as they are (valid input is returned unchanged).
        std::string out = utf8(s);
        return out;
    }
    return utf8(std::u32string_view(s).substr(b, e - b));
}

bool isAlphanumeric(char32_t c) {
    // Any letter, mark or number category counts, so an "e" followed by a combining accent stays
    // inside one word run.
    return (U_GET_GC_MASK(UChar32(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::vector<std::u32string> split(std::u32string_view text, bool (*inWord)(char32_t)) {
    std::vector<std::u32string> out;
    std::u32string cur;
    // Each non-word scalar ends the current run, and a run of separators pushes nothing, so "a,,b"
    // gives "a" and "b".
    for (char32_t c : text) {
        if (inWord(c)) {
            cur.push_back(c);
        } else if (!cur.empty()) {
            out.push_back(std::move(cur));
            cur.clear();
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

}  // namespace murmelo::heard_text
