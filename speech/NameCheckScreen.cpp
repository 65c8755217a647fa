// The privacy screen over a take's live text, the choice of dictionary terms that may go with it, and
// the length test of an online transcript.
#include "speech/Hint.h"
#include "speech/NameCheck.h"

#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <set>

namespace murmelo {

namespace {

// One named privacy rule with its compiled pattern; the pattern is null when compiling failed, and
// found() then treats the rule as a match.
struct Rule {
    std::string name;
    std::unique_ptr<icu::RegexPattern> pattern;
};

// Compiles the UTF-8 pattern with the given ICU flags and returns null on any compile error, so a
// broken rule shows up as a null pointer and never as a half-built pattern. The parse error
// position is not used.
std::unique_ptr<icu::RegexPattern> compiled(const std::string& pattern, uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> p(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), flags, parseError, status));
    return U_SUCCESS(status) ? std::move(p) : nullptr;
}

// Compiled once; a compiled pattern makes matchers for any thread.
struct Rules {
    // One entry for each pair in NameCheck::held(), in the same order, each compiled
    // case-insensitively.
    std::vector<Rule> held;
    std::unique_ptr<icu::RegexPattern> pinWord;    // the capital word alone
    std::unique_ptr<icu::RegexPattern> pinPhrase;  // "pin number", "enter your pin", any case
};

// Built on the first call under the thread-safe initialisation of a function-local static; the
// Rules are never freed, so their pattern addresses stay valid as keys in each thread's matcher
// cache for the whole process.
const Rules& rules() {
    static const Rules* r = [] {
        auto* out = new Rules;
        for (const auto& [name, pattern] : NameCheck::held())
            out->held.push_back({name, compiled(pattern, UREGEX_CASE_INSENSITIVE)});
        // Flags of 0 make this case-sensitive: "my PIN is ready" matches and "pin the window" does
        // not, while a lower-case pin is caught only by the phrases on the next line.
        out->pinWord = compiled(R"(\bPIN\b)", 0);
        out->pinPhrase = compiled(R"(\b(pin (number|code)|enter (your |the |my )?pin)\b)", UREGEX_CASE_INSENSITIVE);
        return out;
    }();
    return *r;
}

// Each thread keeps one matcher per pattern and points it at the next text, instead of making one
// for every search (the key terms screen hundreds of terms per take).
bool found(const icu::RegexPattern* pattern, const icu::UnicodeString& text) {
    // A pattern that failed to compile holds everything back rather than letting text through.
    if (!pattern) return true;
    // Searched linearly by pattern address and never pruned, so it holds at most one matcher per
    // pattern from rules().
    thread_local std::vector<std::pair<const icu::RegexPattern*, std::unique_ptr<icu::RegexMatcher>>> matchers;
    icu::RegexMatcher* m = nullptr;
    for (auto& [p, matcher] : matchers)
        if (p == pattern) m = matcher.get();
    UErrorCode status = U_ZERO_ERROR;
    if (!m) {
        std::unique_ptr<icu::RegexMatcher> made(pattern->matcher(status));
        // A matcher that cannot be made counts as a match, the same as a missing pattern.
        if (U_FAILURE(status) || !made) return true;
        m = made.get();
        matchers.emplace_back(pattern, std::move(made));
    }
    m->reset(text);
    const bool hit = m->find(status);
    // The matcher must not keep pointing at a text that goes away.
    static const icu::UnicodeString kNothing;
    m->reset(kNothing);
    // A search error also counts as a match, so an error never lets text through.
    return U_FAILURE(status) || hit;
}

// Uses the Unicode White_Space property, so no-break spaces and line and paragraph separators
// count, not only ASCII spaces.
bool isSpace(UChar32 c) { return u_isUWhiteSpace(c); }

// The pieces of `text` between white space and line breaks, joined with single spaces.
icu::UnicodeString normalised(const icu::UnicodeString& u, size_t& words) {
    icu::UnicodeString out;
    words = 0;
    bool inWord = false;
    // Steps one code point at a time, so a surrogate pair is never split. Example: "
    // Ada\nLovelace " gives "Ada Lovelace" with words = 2; empty or all-space input gives an empty
    // string with words = 0.
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        const UChar32 c = u.char32At(i);
        if (isSpace(c)) {
            inWord = false;
            continue;
        }
        if (!inWord) {
            // A space goes only between two words, never at the start or the end.
            if (words > 0) out.append(UChar(' '));
            ++words;
            inWord = true;
        }
        out.append(c);
    }
    return out;
}

// Characters as a person counts them (grapheme clusters).
size_t characters(const icu::UnicodeString& u) {
    UErrorCode status = U_ZERO_ERROR;
    // The prototype is made once from the root locale; each call below clones it, because setText
    // changes an iterator's position and text, and concurrent callers must not share that.
    static const icu::BreakIterator* proto = [] {
        UErrorCode s = U_ZERO_ERROR;
        auto* it = icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), s);
        return U_SUCCESS(s) ? it : nullptr;
    }();
    // Without the character rules this falls back to code points, which counts a letter built from
    // a base and a combining mark as two.
    if (!proto) return size_t(u.countChar32());
    std::unique_ptr<icu::BreakIterator> it(proto->clone());
    (void)status;
    it->setText(u);
    size_t n = 0;
    // next() returns each boundary after the start, so "ab" counts 2 and an empty text counts 0,
    // because its first next() is already DONE.
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++n;
    return n;
}

bool hasForbidden(const icu::UnicodeString& u) {
    // The literal's terminating null ends the string_view, so only the seven visible characters
    // are searched. Example: "[Draft] Plan" is rejected for its brackets.
    static const char16_t kForbidden[] = u"<>{}[]\\";
    for (const char16_t c : std::u16string_view(kForbidden)) 
        if (u.indexOf(c) >= 0) return true;
    return false;
}

// Splits only on the ASCII space, so tabs and line breaks join their neighbours into one word; "a
// b" counts 2.
size_t spaceWords(std::string_view text) {
    size_t n = 0;
    bool in = false;
    for (const char c : text) {
        if (c == ' ') {
            in = false;
        } else if (!in) {
            in = true;
            ++n;
        }
    }
    return n;
}

}  // namespace

// The rule names and their patterns. rules() compiles each one case-insensitively, and screen()
// also reports "codes" for the two PIN patterns kept outside this table.
const std::vector<std::pair<std::string, std::string>>& NameCheck::held() {
    static const std::vector<std::pair<std::string, std::string>> rules = {
        {"money",
         R"([$€£]\s?\d|\b\d[\d,.]*\s?(k|m|bn|million|billion|thousand|hundred|grand|bucks|dollars|euros|pounds)\b|\b(thousand|million|billion|hundred)\s+(dollars|euros|pounds)\b|\b(one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|fifteen|twenty|thirty|forty|fifty|sixty|seventy|eighty|ninety|hundred|thousand|million|billion)[- ]?\w*\s+(dollars|bucks|euros|pounds|grand)\b)"},
        {"long_number",
         R"(\b\d{5,}\b|\b\d{1,3}(,\d{3})+\b|\bV\d{6}\b|\b(\d{3,4}[ -]){2,}\d{3,4}\b|\b\d{3}[ -]\d{2}[ -]\d{4}\b|\b((zero|oh|one|two|three|four|five|six|seven|eight|nine)[ ,-]+){4,}(zero|oh|one|two|three|four|five|six|seven|eight|nine)\b)"},
        {"health",
         R"(\b(doctor|diagnos\w*|prescription|surgery|pregnan\w*|hospital|medication|symptom\w*|therapy|therapist|biopsy|blood test|lab results|pediatrician)\b)"},
        {"finance",
         R"(\b(invoice|revenue|payroll|investor\w*|cap table|equity|board meeting|board of directors|valuation|wire transfer|wired|refund|chargeback|salary|bonus|tax(es)?|loan|bank account|credit card|routing number|fundrais\w*|SAFE note|convertible)\b)"},
        {"legal", R"(\b(lawsuit|attorney|lawyer|subpoena|demand letter|settlement|litigation|sued|sue)\b)"},
        {"codes",
         R"(\b(password|passcode|verification code|one-time code|2FA|login code|security code|recovery code|seed phrase|secret key|api key|account number|social security|SSN|CVV|CVC|IBAN)\b)"},
    };
    return rules;
}

// Returns {"no_text"} alone for empty or all-white-space text; otherwise it returns the name of
// each rule that finds a match. The std::set sorts the names and keeps each once, so "long_number"
// comes before "money", and an empty result means nothing is held back.
std::vector<std::string> NameCheck::screen(std::string_view text) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    bool blank = true;
    // The loop ends at the first code point that is not white space.
    for (int32_t i = 0; i < u.length() && blank; i = u.moveIndex32(i, 1)) blank = isSpace(u.char32At(i));
    if (blank) return {"no_text"};
    const Rules& r = rules();
    std::set<std::string> names;
    for (const auto& rule : r.held)
        if (found(rule.pattern.get(), u)) names.insert(rule.name);
    // Either PIN pattern adds "codes", and the set keeps it once even when the "codes" rule also
    // matched.
    if (found(r.pinWord.get(), u) || found(r.pinPhrase.get(), u)) names.insert("codes");
    return {names.begin(), names.end()};
}

// Filters the vocabulary, scores each remaining term against the heard text, ranks the terms by
// score and returns up to limit of them, keeping one spelling per case-insensitive form.
std::vector<std::string> NameCheck::keyterms(const std::vector<std::string>& vocabulary, std::string_view heard,
                                             int limit) {
    // A zero or negative limit returns nothing before any term is scored.
    if (limit <= 0) return {};
    struct Kept {
        std::string term;
        double score;
        size_t position;
    };
    // The candidates are derived once from the heard text and reused for every term's score.
    const auto cands = Hint::candidates(heard);
    std::vector<Kept> kept;
    for (size_t i = 0; i < vocabulary.size(); ++i) {
        size_t words = 0;
        const icu::UnicodeString term = normalised(icu::UnicodeString::fromUTF8(vocabulary[i]), words);
        // A term is skipped when it is empty after normalising, has too many words, contains a
        // forbidden character, or has too many characters as a person counts them.
        if (term.isEmpty() || words > keytermMostWords || hasForbidden(term) ||
            characters(term) > keytermMostCharacters)
            continue;
        std::string text;
        term.toUTF8String(text);
        // Any name from the privacy screen drops the term; a card number such as "4111 1111 1111
        // 1111" is caught by long_number.
        if (!screen(text).empty()) continue;
        kept.push_back({text, Hint::relevance(Hint::foldedScalars(text), cands), i});
    }
    // A stable sort keeps vocabulary order among equal scores, so the earlier spelling of a tie
    // wins the duplicate check below.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.score > b.score; });
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (auto& k : kept) {
        // The limit counts returned terms, so skipped duplicates do not use up places.
        if (out.size() >= size_t(limit)) break;
        std::string lower;
        // Lower-cased with the root locale: two spellings that differ only in case keep only the
        // higher-ranked one.
        icu::UnicodeString::fromUTF8(k.term).toLower(icu::Locale::getRoot()).toUTF8String(lower);
        if (!seen.insert(lower).second) continue;
        out.push_back(std::move(k.term));
    }
    return out;
}

// Heard text under 6 words always passes. Otherwise the online text needs at least 0.4 times as
// many space-separated words: 11 heard words need 4.4, so 5 online words pass and 4 fail.
bool NameCheck::plausible(std::string_view online, std::string_view heard) {
    const size_t heardWords = spaceWords(heard);
    if (heardWords < 6) return true;
    return double(spaceWords(online)) >= 0.4 * double(heardWords);
}

}  // namespace murmelo
