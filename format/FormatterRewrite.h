#pragma once
// Replacement loops shared by the formatter's stages (not part of the formatter's public face).
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace murmelo::formatter_detail {

// Every match replaced by `replacement` taken literally ("$1" and backslashes are plain text).
icu::UnicodeString replaceAllLiteral(const icu::RegexPattern& pattern, const icu::UnicodeString& text,
                                     const icu::UnicodeString& replacement);

// groups[0] is the whole match, groups[k] capture group k (empty when it took no part); `before`
// is the input before the match. Returning nothing leaves the match as it is. Decisions look at
// the input only; replacements never feed later matches. Patterns are used case-insensitively.
using Replacer = std::function<std::optional<icu::UnicodeString>(const std::vector<icu::UnicodeString>& groups,
                                                                 const icu::UnicodeString& before)>;
icu::UnicodeString rewrite(const icu::UnicodeString& text, std::string_view pattern, const Replacer& replace);

// The last space-separated word of `before`, lower-cased, punctuation kept ("" when none).
icu::UnicodeString lastWordBefore(const icu::UnicodeString& before);

}  // namespace murmelo::formatter_detail
