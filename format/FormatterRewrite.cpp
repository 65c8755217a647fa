#include "format/FormatterRewrite.h"

#include <memory>

#include "format/Formatter.h"
#include "format/UnicodeText.h"

namespace murmelo::formatter_detail {

namespace ut = unicode_text;

// Returns the input itself when there are no matches or no matcher can be made.
icu::UnicodeString replaceAllLiteral(const icu::RegexPattern& pattern, const icu::UnicodeString& text,
                                     const icu::UnicodeString& replacement) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(text, status));
    if (U_FAILURE(status)) return text;
    icu::UnicodeString out;
    int32_t last = 0;
    bool any = false;
    while (m->find(status) && U_SUCCESS(status)) {
        int32_t start = m->start(status), end = m->end(status);
        out.append(text, last, start - last);
        out.append(replacement);
        last = end;
        any = true;
    }
    if (!any) return text;
    out.append(text, last, text.length() - last);
    return out;
}

icu::UnicodeString rewrite(const icu::UnicodeString& text, std::string_view pattern, const Replacer& replace) {
    auto re = Formatter::regex(pattern, Formatter::caseInsensitive);
    if (!re) return text;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(re->matcher(text, status));
    if (U_FAILURE(status)) return text;
    icu::UnicodeString out;
    int32_t last = 0;
    const int32_t groupCount = m->groupCount();
    // One vector, sized to the group count plus one for the whole match, is reused for every
    // match.
    std::vector<icu::UnicodeString> groups(static_cast<size_t>(groupCount) + 1);
    while (m->find(status) && U_SUCCESS(status)) {
        int32_t start = m->start(status), end = m->end(status);
        for (int32_t g = 0; g <= groupCount; ++g) {
            int32_t gs = m->start(g, status);
            // A group that took no part reports a negative start and is passed as empty, so an
            // absent minutes group reads as "".
            groups[static_cast<size_t>(g)] = gs < 0 ? icu::UnicodeString() : m->group(g, status);
        }
        // A read-only alias of the input up to the match: no copy, so many matches stay linear.
        const icu::UnicodeString before(false, text.getBuffer(), start);
        // before aliases the buffer of text, so the replacer must not keep it past this call.
        std::optional<icu::UnicodeString> r = replace(groups, before);
        // A declined match is not copied now. last stays where it is, and the next append copies
        // the match along with the text around it.
        if (!r) continue;
        out.append(text, last, start - last);
        out.append(*r);
        last = end;
    }
    out.append(text, last, text.length() - last);
    return out;
}

icu::UnicodeString lastWordBefore(const icu::UnicodeString& before) {
    // Lower-casing never makes or removes a space, so the word is found first and lowered alone.
    int32_t end = before.length();
    while (end > 0 && before.charAt(end - 1) == u' ') --end;
    // For example, "and twenty  " skips both trailing spaces and gives "twenty". Only U+0020
    // separates words here, so a tab does not.
    int32_t start = end;
    while (start > 0 && before.charAt(start - 1) != u' ') --start;
    return ut::lower(icu::UnicodeString(before, start, end - start));
}

}  // namespace murmelo::formatter_detail
