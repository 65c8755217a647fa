// The dictionary's corrections, snippets and mentions, applied as whole words, longest first.
#include <algorithm>

#include <unicode/normalizer2.h>

#include "format/Formatter.h"
#include "format/FormatterRewrite.h"
#include <unicode/uchar.h>

#include "format/UnicodeText.h"

namespace murmelo {

namespace ut = unicode_text;
using formatter_detail::replaceAllLiteral;

namespace {

const char16_t* const kStart = u"(?<![\\p{L}\\p{N}])";
const char16_t* const kPlainEnd = u"(?![\\p{L}\\p{N}])";
const char16_t* const kMentionEnd = u"(?![\\p{L}\\p{N}'\u2019])";

icu::UnicodeString canonical(const icu::UnicodeString& s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return s;
    icu::UnicodeString out = nfc->normalize(s, status);
    return U_FAILURE(status) ? s : out;
}

// Text the regular expression could match somewhere, found cheaply first: a case-insensitive match
// of a literal implies that the case-folded text contains the case-folded phrase.
struct Haystack {
    const icu::UnicodeString* text = nullptr;
    icu::UnicodeString folded;
    bool foldedValid = false;

    bool mayContain(const icu::UnicodeString& phrase, bool matchCase) {
        if (matchCase) return text->indexOf(phrase) >= 0;
        if (!foldedValid) {
            folded = *text;
            folded.foldCase(U_FOLD_CASE_DEFAULT);
            foldedValid = true;
        }
        icu::UnicodeString p(phrase);
        p.foldCase(U_FOLD_CASE_DEFAULT);
        return folded.indexOf(p) >= 0;
    }
};

icu::UnicodeString replacePhrase(Haystack& hay, const icu::UnicodeString& text, const icu::UnicodeString& phrase,
                                 const icu::UnicodeString& replacement, bool matchCase, bool notPossessive) {
    if (!hay.mayContain(phrase, matchCase)) return text;
    icu::UnicodeString pattern = icu::UnicodeString(kStart) + ut::escapePattern(phrase) +
                                 icu::UnicodeString(notPossessive ? kMentionEnd : kPlainEnd);
    auto re = Formatter::regex(pattern, matchCase ? Formatter::none : Formatter::caseInsensitive);
    if (!re) return text;
    return replaceAllLiteral(*re, text, replacement);
}

struct Prepared {
    const Substitution* entry;
    icu::UnicodeString heard, intended;
    int32_t length;                // characters (graphemes) of heard
    icu::UnicodeString canonicalHeard;
};

// The last character of `s`, lower-cased, is the letter s.
bool endsInS(const icu::UnicodeString& s) { return ut::lower(ut::lastGrapheme(s)) == u"s"; }

}  // namespace

std::string Formatter::applySubstitutions(std::string_view input, const std::vector<Substitution>& list, bool counts) {
    std::vector<Prepared> entries;
    entries.reserve(list.size());
    for (const Substitution& s : list) {
        if (s.heard.empty()) continue;
        Prepared p{&s, ut::u16(s.heard), ut::u16(s.intended), 0, {}};
        p.length = ut::graphemeCount(p.heard);
        p.canonicalHeard = canonical(p.heard);
        entries.push_back(std::move(p));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Prepared& a, const Prepared& b) {
        if (a.length != b.length) return a.length > b.length;
        // Code point order of the canonical forms, larger first (lower case before its capital).
        return a.canonicalHeard.compareCodePointOrder(b.canonicalHeard) > 0;
    });

    icu::UnicodeString text = ut::u16(input);
    int applied = 0;
    Haystack hay;
    hay.text = &text;
    for (const Prepared& p : entries) {
        const Substitution& s = *p.entry;
        icu::UnicodeString before = text;
        text = replacePhrase(hay, text, p.heard, p.intended, s.matchCase, s.mention);
        if (text != before) hay.foldedValid = false;
        if (!s.snippet && !s.mention && p.heard.indexOf(u' ') >= 0 && p.intended.indexOf(u' ') >= 0 &&
            !p.intended.isEmpty() && ut::isLetter(p.intended.char32At(0)) && u_isUUppercase(p.intended.char32At(0)) &&
            !endsInS(p.heard) && !endsInS(p.intended)) {
            icu::UnicodeString pluralBefore = text;
            text = replacePhrase(hay, text, p.heard + u"s", p.intended + u"s", s.matchCase, false);
            if (text != pluralBefore) hay.foldedValid = false;
        }
        if (text != before) ++applied;
    }
    if (counts) setLastSubstitutionCount(applied);
    return ut::u8(text);
}

std::string Formatter::replaceWholePhrase(std::string_view text, std::string_view phrase, std::string_view replacement,
                                          bool matchCase, bool notPossessive) {
    icu::UnicodeString t = ut::u16(text);
    Haystack hay;
    hay.text = &t;
    return ut::u8(replacePhrase(hay, t, ut::u16(phrase), ut::u16(replacement), matchCase, notPossessive));
}

}  // namespace murmelo
