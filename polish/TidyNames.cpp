// Names: capitalised words inside sentences, and dictionary terms that look like names.
#include <unicode/uchar.h>

#include "format/UnicodeText.h"
#include "polish/Tidy.h"

namespace murmelo {

namespace ut = unicode_text;

namespace {

// An upper-case letter: the scalar has the upper-case property, or lower-casing changes it while
// upper-casing leaves it as it is (a title-case letter such as "ǅ" counts too).
bool hasUpperCaseCharacter(const icu::UnicodeString& s) {
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
        const UChar32 c = s.char32At(i);
        if (u_isUUppercase(c)) return true;
        if (u_toupper(c) == c && u_tolower(c) != c) return true;
    }
    return false;
}

bool startsUpperCase(const icu::UnicodeString& s) {
    if (s.isEmpty()) return false;
    const UChar32 c = s.char32At(0);
    return u_isUUppercase(c) || u_istitle(c);
}

}  // namespace

size_t Tidy::characterCount(std::string_view text) {
    // Plain ASCII without a CR LF pair has one character per byte; only other texts need the
    // grapheme rules (and their costly break iterator).
    bool plain = true;
    for (unsigned char c : text) plain = plain && c < 0x80 && c != '\r';
    return plain ? text.size() : static_cast<size_t>(ut::graphemeCount(ut::u16(text)));
}

bool Tidy::isName(std::string_view term) {
    if (characterCount(term) <= 2 || !hasUpperCaseCharacter(ut::u16(term))) return false;
    for (const std::string& w : words(term))
        if (!functionWords().count(w)) return true;
    return false;
}

Tidy::Words Tidy::names(std::string_view text) {
    const icu::UnicodeString s = ut::u16(text);
    Words out;
    bool sentenceStart = true;
    icu::UnicodeString token;
    auto take = [&] {
        if (token.isEmpty()) return;
        const icu::UnicodeString core = ut::trimNonLetters(token);
        if (!core.isEmpty() && !sentenceStart && startsUpperCase(core)) {
            icu::UnicodeString lowered = ut::lower(core);
            lowered.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x2019)), icu::UnicodeString(u"'"));
            if (!neverNames().count(ut::u8(lowered)))
                for (std::string& w : words(ut::u8(core))) out.push_back(std::move(w));
        }
        const UChar last = token[token.length() - 1];
        sentenceStart = last == u'.' || last == u'!' || last == u'?' || last == u':';
        token.remove();
    };
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
        const UChar32 c = s.char32At(i);
        if (ut::isWhitespaceOrNewline(c)) take();
        else token.append(c);
    }
    take();
    return out;
}

}  // namespace murmelo
