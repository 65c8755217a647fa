#pragma once
// Reading JSON that comes from outside (the person's files, other apps' files, scenario files). Such
// text can nest arbitrarily deep, and copying or converting a deep value recurses once per level, so
// text nested past a fixed depth, far beyond any real file, is refused as if it were not JSON at all.
#include <nlohmann/json.hpp>

#include <string_view>

namespace platform::JsonText {

constexpr int maxDepth = 256;

// Whether the arrays and objects of `text` nest at most `limit` deep (strings are skipped; the text
// need not be valid JSON).
bool nestsWithin(std::string_view text, int limit = maxDepth);

// The parsed value, or a discarded value (`is_discarded()`) when the text is not JSON or nests past
// `maxDepth`. Never throws.
nlohmann::json parse(std::string_view text);

}  // namespace platform::JsonText
