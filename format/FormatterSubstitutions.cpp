// The dictionary's corrections, snippets and mentions, applied as whole words, longest first.
#include <algorithm>
#include <bitset>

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

icu::UnicodeString folded(const icu::UnicodeString& s) {
    icu::UnicodeString f(s);
    f.foldCase(U_FOLD_CASE_DEFAULT);
    return f;
}

// Which pairs of adjacent UTF-16 units occur in a text (hashed into 64K bits): a phrase with a pair
// the text lacks cannot occur in it, which rules out most of a dictionary at a glance.
class PairSet {
public:
    void fill(const icu::UnicodeString& s) {
        bits_.reset();
        for (int32_t i = 0; i + 1 < s.length(); ++i) bits_.set(hash(s.charAt(i), s.charAt(i + 1)));
    }
    bool mayHold(const icu::UnicodeString& phrase) const {
        for (int32_t i = 0; i + 1 < phrase.length(); ++i)
            if (!bits_.test(hash(phrase.charAt(i), phrase.charAt(i + 1)))) return false;
        return true;
    }

private:
    static size_t hash(char16_t a, char16_t b) { return (static_cast<size_t>(a) * 31u + b) & 0xFFFFu; }
    std::bitset<65536> bits_;
};

// The text being changed, with its case-folded form and the pairs of both, kept current.
struct Haystack {
    icu::UnicodeString text, folded;
    PairSet textPairs, foldedPairs;

    explicit Haystack(icu::UnicodeString t) : text(std::move(t)) { refresh(); }
    void refresh() {
        folded = text;
        folded.foldCase(U_FOLD_CASE_DEFAULT);
        textPairs.fill(text);
        foldedPairs.fill(folded);
    }
    // A case-insensitive match of a literal implies that the folded text holds the folded phrase.
    bool mayContain(const icu::UnicodeString& phrase, const icu::UnicodeString& foldedPhrase, bool matchCase) const {
        if (matchCase) return textPairs.mayHold(phrase) && text.indexOf(phrase) >= 0;
        return foldedPairs.mayHold(foldedPhrase) && folded.indexOf(foldedPhrase) >= 0;
    }
};

// Replaces every whole-word match; true when the text changed.
bool replacePhrase(Haystack& hay, const icu::UnicodeString& phrase, const icu::UnicodeString& foldedPhrase,
                   const icu::UnicodeString& replacement, bool matchCase, bool notPossessive) {
    if (!hay.mayContain(phrase, foldedPhrase, matchCase)) return false;
    icu::UnicodeString& text = hay.text;
    icu::UnicodeString pattern = icu::UnicodeString(kStart) + ut::escapePattern(phrase) +
                                 icu::UnicodeString(notPossessive ? kMentionEnd : kPlainEnd);
    auto re = Formatter::regex(pattern, matchCase ? Formatter::none : Formatter::caseInsensitive);
    if (!re) return false;
    icu::UnicodeString out = replaceAllLiteral(*re, text, replacement);
    if (out == text) return false;
    text = std::move(out);
    hay.refresh();
    return true;
}

// The last character of `s`, lower-cased, is the letter s.
bool endsInS(const icu::UnicodeString& s) { return ut::lower(ut::lastGrapheme(s)) == u"s"; }

bool isAsciiWithoutCR(const icu::UnicodeString& s) {
    for (int32_t i = 0; i < s.length(); ++i)
        if (s.charAt(i) >= 0x80 || s.charAt(i) == u'\r') return false;
    return true;
}

// One entry made ready to apply: its texts in UTF-16, folded, and whether the plural step applies.
struct Prepared {
    Substitution entry;
    icu::UnicodeString heard, intended, foldedHeard;
    icu::UnicodeString pluralHeard, pluralIntended, foldedPluralHeard;
    bool plural = false;
    int32_t length = 0;  // characters (graphemes) of heard
    icu::UnicodeString canonicalHeard;
};

std::vector<Prepared> prepare(const std::vector<Substitution>& list) {
    std::vector<Prepared> entries;
    entries.reserve(list.size());
    for (const Substitution& s : list) {
        if (s.heard.empty()) continue;
        Prepared p;
        p.entry = s;
        p.heard = ut::u16(s.heard);
        p.intended = ut::u16(s.intended);
        p.foldedHeard = folded(p.heard);
        // Plain ASCII (no CR LF pair) has one character per unit.
        p.length = isAsciiWithoutCR(p.heard) ? p.heard.length() : ut::graphemeCount(p.heard);
        p.canonicalHeard = canonical(p.heard);
        p.plural = s.isCorrection() && p.heard.indexOf(u' ') >= 0 && p.intended.indexOf(u' ') >= 0 &&
                   !p.intended.isEmpty() && ut::isLetter(p.intended.char32At(0)) &&
                   u_isUUppercase(p.intended.char32At(0)) && !endsInS(p.heard) && !endsInS(p.intended);
        if (p.plural) {
            p.pluralHeard = p.heard + u"s";
            p.pluralIntended = p.intended + u"s";
            p.foldedPluralHeard = folded(p.pluralHeard);
        }
        entries.push_back(std::move(p));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Prepared& a, const Prepared& b) {
        if (a.length != b.length) return a.length > b.length;
        // Code point order of the canonical forms, larger first (lower case before its capital).
        return a.canonicalHeard.compareCodePointOrder(b.canonicalHeard) > 0;
    });
    return entries;
}

// The dictionary rarely changes between formattings: the prepared, ordered list of the last one is
// kept per thread and reused while the list is equal.
const std::vector<Prepared>& prepared(const std::vector<Substitution>& list) {
    thread_local std::vector<Substitution> lastList;
    thread_local std::vector<Prepared> lastPrepared;
    thread_local bool valid = false;
    if (!valid || lastList != list) {
        lastPrepared = prepare(list);
        lastList = list;
        valid = true;
    }
    return lastPrepared;
}

}  // namespace

std::string Formatter::applySubstitutions(std::string_view input, const std::vector<Substitution>& list, bool counts) {
    const std::vector<Prepared>& entries = prepared(list);
    Haystack hay(ut::u16(input));
    int applied = 0;
    for (const Prepared& p : entries) {
        const Substitution& s = p.entry;
        bool changed = replacePhrase(hay, p.heard, p.foldedHeard, p.intended, s.matchCase, s.mention);
        if (p.plural && replacePhrase(hay, p.pluralHeard, p.foldedPluralHeard, p.pluralIntended, s.matchCase, false))
            changed = true;
        if (changed) ++applied;
    }
    if (counts) setLastSubstitutionCount(applied);
    return ut::u8(hay.text);
}

std::string Formatter::replaceWholePhrase(std::string_view text, std::string_view phrase, std::string_view replacement,
                                          bool matchCase, bool notPossessive) {
    Haystack hay(ut::u16(text));
    icu::UnicodeString p = ut::u16(phrase);
    replacePhrase(hay, p, folded(p), ut::u16(replacement), matchCase, notPossessive);
    return ut::u8(hay.text);
}

}  // namespace murmelo
