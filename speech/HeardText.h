#pragma once
// The text rules the second-hearing judge and the vocabulary hint share: Unicode scalars after NFC
// (the one unit both count in), lower-casing, trimming, and which scalars belong to words. Letters,
// combining marks and digits are judged by their Unicode general category, so accented letters of any
// script belong to words.
#include <string>
#include <string_view>
#include <vector>

namespace murmelo::heard_text {

// The text as Unicode scalars after NFC; ill-formed UTF-8 becomes U+FFFD.
std::u32string scalars(std::string_view utf8);
std::string utf8(std::u32string_view scalars);
// Lower-cased by the root locale's full case mapping.
std::string lower(std::string_view utf8);
// White space and line breaks (the White_Space property) cut from both ends.
std::string trim(std::string_view utf8);
// A letter, a combining mark or a digit of any script.
bool isAlphanumeric(char32_t c);
// The runs of scalars for which `inWord` holds, in order; empty runs dropped.
std::vector<std::u32string> split(std::u32string_view text, bool (*inWord)(char32_t));

}  // namespace murmelo::heard_text
