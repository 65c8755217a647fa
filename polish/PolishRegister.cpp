#include "polish/Polish.h"

#include <unicode/brkiter.h>

#include <memory>

#include "format/UnicodeText.h"

namespace murmelo {

namespace ut = unicode_text;

namespace {

// The last `count` characters (grapheme clusters) of s; all of s when shorter.
icu::UnicodeString lastCharacters(const icu::UnicodeString& s, int count) {
    // Plain ASCII without CR has one character per unit: no break iterator needed.
    bool plain = true;
    for (int32_t i = 0; i < s.length() && plain; ++i) plain = s[i] < 0x80 && s[i] != u'\r';
    if (plain) return s.length() <= count ? s : icu::UnicodeString(s, s.length() - count);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return s;
    it->setText(s);
    int32_t pos = it->last();
    for (int i = 0; i < count && pos > 0; ++i) {
        int32_t prev = it->previous();
        if (prev == icu::BreakIterator::DONE) break;
        pos = prev;
    }
    return icu::UnicodeString(s, pos);
}

}  // namespace

bool Polish::readsLikeAnAnswer(std::string_view text) {
    const icu::UnicodeString s = ut::lower(ut::trimWhitespace(ut::u16(text)));
    if (s.isEmpty()) return true;
    for (std::string_view opening : answerOpenings)
        if (s.startsWith(ut::u16(opening))) return true;
    const icu::UnicodeString tail = lastCharacters(s, answerTail);
    for (std::string_view closing : answerClosings)
        if (tail.indexOf(ut::u16(closing)) >= 0) return true;
    return false;
}

}  // namespace murmelo
