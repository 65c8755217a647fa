#pragma once
// Small Unicode helpers shared by the formatting stages. Text rests in UTF-8; anything that is
// counted, cut or matched goes through ICU in UTF-16, and "characters" are grapheme clusters.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/unistr.h>

namespace murmelo::unicode_text {

icu::UnicodeString u16(std::string_view utf8);
std::string u8(const icu::UnicodeString& s);
// The same as the plain UTF-16 code units that fields and their anchors count in.
std::u16string units(std::string_view utf8);
std::string utf8(std::u16string_view units);

// Code point classes with the meaning the formatter gives them.
bool isLetter(UChar32 c);                 // general category L*
bool isLetterOrNumber(UChar32 c);         // L* or N*
bool isAlphanumeric(UChar32 c);           // L*, M* or N* (letters, marks and numbers)
bool isWhitespaceOrNewline(UChar32 c);    // the Unicode white-space set, line breaks included
bool isHorizontalSpace(UChar32 c);        // space separators (Zs) and tab; no line breaks
bool isNewlineScalar(UChar32 c);          // U+000A..U+000D, U+0085, U+2028, U+2029
bool isNumber(UChar32 c);                 // general category N* (digits of every script, fractions)
bool isUppercase(UChar32 c);              // the Unicode Uppercase property
bool isLowercase(UChar32 c);              // the Unicode Lowercase property
bool isPunctuation(UChar32 c);            // general category P* (quotes and apostrophes included)

// A character (grapheme cluster) read by its first scalar, as the word-level rules classify it:
// "é" written as e + U+0301 is a letter, a CR LF pair is one line break.
UChar32 leadScalar(const icu::UnicodeString& grapheme);  // 0 for an empty text

// The grapheme clusters of a UTF-8 text, and the UTF-8 text of a run of them.
std::vector<icu::UnicodeString> graphemes(std::string_view utf8);
std::string joined(const std::vector<icu::UnicodeString>& chars, size_t from = 0, size_t to = SIZE_MAX);
// Whether `s` ends (starts) with `part` when both are read as grapheme clusters: a suffix that
// starts inside a cluster (a lone combining mark, half a flag) does not count.
bool hasSuffixChars(const std::vector<icu::UnicodeString>& s, const std::vector<icu::UnicodeString>& part);
bool hasPrefixChars(const std::vector<icu::UnicodeString>& s, const std::vector<icu::UnicodeString>& part);

// Trimming by code point classes.
icu::UnicodeString trimWhitespace(const icu::UnicodeString& s);
icu::UnicodeString trimHorizontal(const icu::UnicodeString& s);
icu::UnicodeString trimNonAlphanumeric(const icu::UnicodeString& s);  // keeps L, M, N at both ends
icu::UnicodeString trimNonLetters(const icu::UnicodeString& s);       // keeps L at both ends
std::string trimWhitespace(std::string_view s);

// Case mapping, full Unicode, independent of locale.
icu::UnicodeString lower(const icu::UnicodeString& s);
icu::UnicodeString upper(const icu::UnicodeString& s);
std::string lower(std::string_view s);
bool equalsIgnoringCase(const icu::UnicodeString& a, const icu::UnicodeString& b);

// Grapheme clusters.
int32_t firstGraphemeEnd(const icu::UnicodeString& s);   // 0 for an empty text
int32_t lastGraphemeStart(const icu::UnicodeString& s);  // length for an empty text
int32_t graphemeCount(const icu::UnicodeString& s);
std::vector<icu::UnicodeString> graphemes(const icu::UnicodeString& s);
icu::UnicodeString firstGrapheme(const icu::UnicodeString& s);
icu::UnicodeString lastGrapheme(const icu::UnicodeString& s);

// The first character (grapheme) replaced by its upper- or lower-case form.
icu::UnicodeString upperFirst(const icu::UnicodeString& s);
icu::UnicodeString lowerFirst(const icu::UnicodeString& s);

// Split at every U+0020, keeping empty pieces, so joining with " " gives the text back.
std::vector<icu::UnicodeString> splitSpaces(const icu::UnicodeString& s);
icu::UnicodeString joinSpaces(const std::vector<icu::UnicodeString>& words);

// Canonical composition (NFC), and equality of two texts up to canonical equivalence: a precomposed
// "é" and "e" + U+0301 are one text. A text ICU cannot normalise comes back (and compares) as it is.
icu::UnicodeString nfc(const icu::UnicodeString& s);
std::string nfc(std::string_view utf8);
bool canonicallyEqual(std::string_view a, std::string_view b);
bool canonicallyEqual(const icu::UnicodeString& a, const icu::UnicodeString& b);

// A regular-expression pattern that matches `s` literally.
icu::UnicodeString escapePattern(const icu::UnicodeString& s);

}  // namespace murmelo::unicode_text
