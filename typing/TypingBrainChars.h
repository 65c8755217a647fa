/*
 * Thin wrappers over unicode_text that classify a grapheme cluster by its lead scalar, so a letter
 * carrying combining marks still counts as a letter. The exact tests go through `is`, which needs
 * a cluster of one UTF-16 unit, so a quote followed by a combining mark matches none of them.
 * `chars` splits a string into clusters, and `str` joins a half-open range of them back, which is
 * how the guard cuts text by character position.
 */
#pragma once
// The character tests the typing brain's files share: each looks at one grapheme cluster, as the
// person sees one character.
#include "format/UnicodeText.h"
#include "typing/TypingBrain.h"

#include <cstdint>
#include <string>

namespace murmelo::TypingBrain::chars_of {

namespace ut = unicode_text;

inline UChar32 lead(const icu::UnicodeString& g) { return ut::leadScalar(g); }
inline bool isLetter(const icu::UnicodeString& g) { return ut::isLetter(lead(g)); }
inline bool isNumber(const icu::UnicodeString& g) { return ut::isNumber(lead(g)); }
// An empty cluster has no lead scalar, so it is refused before asking.
inline bool isWhite(const icu::UnicodeString& g) { return !g.isEmpty() && ut::isWhitespaceOrNewline(lead(g)); }
inline bool is(const icu::UnicodeString& g, char16_t c) { return g.length() == 1 && g.charAt(0) == c; }
inline bool isApostrophe(const icu::UnicodeString& g) { return is(g, u'\'') || is(g, u'\u2019'); }
inline bool isEndMark(const icu::UnicodeString& g) { return is(g, u'.') || is(g, u'?') || is(g, u'!'); }
inline bool isClosing(const icu::UnicodeString& g) {
    return is(g, u'"') || is(g, u'\'') || is(g, u')') || is(g, u']') || is(g, u'\u201D') || is(g, u'\u2019');
}

inline Chars chars(const std::string& s) { return ut::graphemes(s); }
inline std::string str(const Chars& c, size_t from = 0, size_t to = SIZE_MAX) { return ut::joined(c, from, to); }
inline std::string lower(const std::string& s) { return ut::lower(std::string_view(s)); }

}  // namespace murmelo::TypingBrain::chars_of
