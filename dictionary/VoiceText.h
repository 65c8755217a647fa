// Small text helpers shared by the voice engine's files: case mapping, user-perceived characters,
// letter tests and UTF-16 conversion, all through ICU so every word of any script is treated alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace murmelo::voicetext {

// Lower-case in the root locale (no language-specific rules).
std::string lower(std::string_view s);

// The user-perceived characters (grapheme clusters) of a text, each as UTF-8.
std::vector<std::string> characters(std::string_view s);

// Number of user-perceived characters.
std::size_t characterCount(std::string_view s);

// Whether a character (one grapheme cluster) is a letter: its first scalar is alphabetic.
bool isLetter(std::string_view character);

// Whether a scalar is a letter, mark or number (the alphanumeric set).
bool isAlnumScalar(char32_t c);

// Whether a scalar is a letter or a number (word edges for name counting).
bool isLetterOrNumberScalar(char32_t c);

// Whether a scalar is an upper-case letter.
bool isUpperScalar(char32_t c);

// Whitespace scalars (spaces, tabs, line breaks and other Unicode white space).
bool isWhitespaceScalar(char32_t c);

// Line-break scalars (line feed, carriage return, and the other Unicode line and paragraph separators).
bool isNewlineScalar(char32_t c);

// Decode UTF-8 into scalars (invalid bytes become U+FFFD).
std::u32string scalars(std::string_view s);
std::string fromScalars(std::u32string_view s);

// Trim white space other than line breaks from both ends.
std::string trimSpaces(std::string_view s);
// Trim all white space and line breaks from both ends.
std::string trimAllWhitespace(std::string_view s);

// Whether two texts are equal ignoring letter case (case folding, no locale).
bool equalIgnoringCase(std::string_view a, std::string_view b);

}  // namespace murmelo::voicetext
