/*
 * Runs the formatting pipeline for one dictation. apply first cuts a trailing spoken send cue,
 * then passes the UTF-8 text through the stages the configuration switches on. It finishes either
 * by joining the text to the preceding text or by plain capitalisation and an optional leading
 * space. The public entries convert between UTF-8 and ICU strings, while the helpers work on
 * UnicodeString. A process-wide cache guarded by a mutex holds compiled expressions keyed by
 * options and pattern, and a relaxed atomic keeps the last substitution count for any thread.
 */
#include "format/Formatter.h"

#include <mutex>
#include <unordered_map>

#include "format/Shadow.h"
#include <unicode/uchar.h>

#include "format/UnicodeText.h"
#include "platform/SerialQueue.h"

namespace murmelo {

namespace ut = unicode_text;

// ---- compiled-expression cache ------------------------------------------------------------------

namespace {

// The mutex guards every access to the map; entries are shared pointers, so a pattern already
// handed out stays alive after the map is cleared.
struct RegexCache {
    std::mutex lock;
    std::unordered_map<std::string, std::shared_ptr<const icu::RegexPattern>> entries;
};

// A function-local static, so it is created once, on first use, even when several threads call at
// the same time.
RegexCache& regexCache() {
    static RegexCache cache;
    return cache;
}

}  // namespace

std::shared_ptr<const icu::RegexPattern> Formatter::regex(const icu::UnicodeString& pattern, uint32_t options) {
    // The key is the decimal options, a 0x01 separator, then the pattern in UTF-8, for example
    // options 1 with "a+" gives "1\x01a+". The separator keeps options 1 with pattern "2x" apart
    // from options 12 with pattern "x".
    std::string key = std::to_string(options);
    key.push_back('\x01');
    pattern.toUTF8String(key);

    RegexCache& cache = regexCache();
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        auto it = cache.entries.find(key);
        if (it != cache.entries.end()) return it->second;
    }
    // Compiled outside the lock; a failure is not stored, so the next call compiles again.
    uint32_t flags = (options & caseInsensitive) ? UREGEX_CASE_INSENSITIVE : 0;
    UParseError parseError;
    UErrorCode status = U_ZERO_ERROR;
    // Two threads missing the same key may both compile it; the later store replaces the earlier
    // entry, and both callers get a working pattern.
    std::shared_ptr<const icu::RegexPattern> compiled(icu::RegexPattern::compile(pattern, flags, parseError, status));
    if (U_FAILURE(status) || !compiled) return nullptr;

    std::lock_guard<std::mutex> guard(cache.lock);
    // Reaching regexKeep (4000) entries drops the whole map at once rather than evicting single
    // entries, so the count then starts again from one.
    if (cache.entries.size() >= regexKeep) cache.entries.clear();
    cache.entries[key] = compiled;
    return compiled;
}

std::shared_ptr<const icu::RegexPattern> Formatter::regex(std::string_view pattern, uint32_t options) {
    return regex(ut::u16(pattern), options);
}

// Taken under the lock, so the size is read while no other thread is inserting or clearing.
size_t Formatter::regexCacheCount() {
    RegexCache& cache = regexCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    return cache.entries.size();
}

// ---- end cue ------------------------------------------------------------------------------------

// A closing instruction addressed to the listening app Hollomir ("hey Hollo, send it") at the very
// end of a dictation. The short name is accepted as "hollo", "hol lo" and their plurals; the second
// part of the full name also as four near-hearings, but only after a greeting.
const char* const Formatter::holloCue =
    "[\\s,;:]*\\b("
    "(hey|hi|okay|ok)[\\s,]+(perfect[\\s,]+)?hol ?los?([\\s-]?(mir|meer|mere|mear|mira))?"
    "|hol ?lo[\\s-]?mir"
    ")\\b([\\s,.]+[a-z']+){0,2}?[\\s,.]+"
    "(send it|send that|send|submit( it)?|press (enter|return)|hit (enter|return)|"
    "(stop|end|finish|done|finished)( dictating| dictation| typing)?|that'?s (it|all)|all done)"
    "([\\s,]+(now|please))?[\\s.!?]*$";

namespace {

// Compiled once, case-insensitively, on first use; when compiling fails the pointer stays null for
// the rest of the process, and cue cutting is then skipped.
const icu::RegexPattern* holloPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UParseError pe;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> p(
            icu::RegexPattern::compile(ut::u16(Formatter::holloCue), UREGEX_CASE_INSENSITIVE, pe, status));
        if (U_FAILURE(status)) p.reset();
        return p;
    }();
    return pattern.get();
}

// Gives the text before the match; the pattern ends in $, so only a cue at the very end is cut.
// For example, "Please review this. Hey hollo, send it." becomes "Please review this.", since the
// leading [\s,;:]* takes the space but not the period.
icu::UnicodeString cutHolloCue(const icu::UnicodeString& text) {
    // Both forms of the address spell "hol"; a text without it cannot end in the cue.
    icu::UnicodeString foldedText(text);
    // A case-folded copy is searched for the three units "hol" from index 0; this cheap test
    // avoids running the full expression on most texts.
    if (foldedText.foldCase(U_FOLD_CASE_DEFAULT).indexOf(u"hol", 3, 0) < 0) return text;
    const icu::RegexPattern* p = holloPattern();
    if (!p) return text;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(p->matcher(text, status));
    if (U_FAILURE(status) || !m->find(status) || U_FAILURE(status)) return text;
    // The match start is a UTF-16 index, so the substring is taken from the original
    // UnicodeString, not from the folded copy.
    return icu::UnicodeString(text, 0, m->start(status));
}

// ---- whitespace and case --------------------------------------------------------------------------

icu::UnicodeString collapse(icu::UnicodeString s) {
    while (s.indexOf(u"  ", 2, 0) >= 0) s.findAndReplace(u"  ", u" ");
    // After the loop has left at most single spaces, one pass of each replacement removes the
    // spaces next to a newline.
    s.findAndReplace(u" \n", u"\n");
    s.findAndReplace(u"\n ", u"\n");
    return ut::trimWhitespace(s);
}

// Tests the first code point, not the first UTF-16 unit, so a letter outside the basic plane is
// judged correctly; an empty string gives false.
bool firstIsUppercaseLetter(const icu::UnicodeString& s) {
    if (s.isEmpty()) return false;
    UChar32 c = s.char32At(0);
    return ut::isLetter(c) && u_isUUppercase(c);
}

icu::UnicodeString decapitalize(const icu::UnicodeString& text, const std::vector<std::string>& keeping) {
    if (!firstIsUppercaseLetter(text)) return text;
    int32_t wordEnd = 0;
    while (wordEnd < text.length()) {
        UChar32 c = text.char32At(wordEnd);
        if (ut::isWhitespaceOrNewline(c)) break;
        // U16_LENGTH advances by one or two units, so a surrogate pair is never split.
        wordEnd += U16_LENGTH(c);
    }
    icu::UnicodeString core = ut::trimNonAlphanumeric(icu::UnicodeString(text, 0, wordEnd));
    if (core == u"I" || core.startsWith(u"I'")) return text;
    // The first character is measured as a grapheme, so a letter followed by a combining mark
    // counts as one character before the acronym test looks at the second one.
    int32_t firstEnd = ut::firstGraphemeEnd(core);
    if (firstEnd < core.length()) {  // more than one character: an acronym when the second is a capital
        UChar32 second = core.char32At(firstEnd);
        if (ut::isLetter(second) && u_isUUppercase(second)) return text;
    }
    for (const std::string& w : keeping)
        if (ut::equalsIgnoringCase(core, ut::u16(w))) return text;
    return ut::lowerFirst(text);
}

bool isOpener(const icu::UnicodeString& ch) {
    return ch == u"(" || ch == u"[" || ch == u"{" || ch == u"\"" || ch == u"'" || ch == u"\u201C" || ch == u"\u2018";
}

// Capitalises when capitalizeFirst is on and the preceding text is empty, ends with a newline, or
// ends with . ! ? : ; after skipping trailing whitespace; otherwise it decapitalises, even with
// capitalizeFirst off. It adds a space unless the preceding text is empty or ends in a space, a
// tab, a newline or an opener. For example "Done." with "next step" gives " Next step", and "so ("
// with "Maybe" gives "maybe".
icu::UnicodeString joinTo(const icu::UnicodeString& text, const icu::UnicodeString& preceding,
                          const FormatterConfig& config) {
    bool endsInSpace = false, endsLine = false, opens = false;
    if (!preceding.isEmpty()) {
        icu::UnicodeString last = ut::lastGrapheme(preceding);
        endsInSpace = last == u" " || last == u"\t";
        endsLine = ut::isNewlineScalar(last.char32At(0));
        opens = isOpener(last);
    }
    // A preceding text that is empty or only whitespace leaves this true, so such text counts as a
    // sentence end.
    bool endsSentence = true;  // empty or only whitespace
    // Walks backwards one code point at a time; char32At on a trailing surrogate returns the whole
    // pair, and subtracting U16_LENGTH then moves past both units.
    for (int32_t i = preceding.length(); i > 0;) {
        UChar32 c = preceding.char32At(i - 1);
        i -= U16_LENGTH(c);
        if (ut::isWhitespaceOrNewline(c)) continue;
        endsSentence = c == u'.' || c == u'!' || c == u'?' || c == u':' || c == u';';
        break;
    }
    icu::UnicodeString out =
        (config.capitalizeFirst && (endsLine || endsSentence || preceding.isEmpty()))
            ? ut::upperFirst(text)
            : decapitalize(text, config.vocabulary);
    if (preceding.isEmpty() || endsInSpace || endsLine || opens) return out;
    return icu::UnicodeString(u" ") + out;
}

}  // namespace

// Each wrapper below converts UTF-8 to ICU text, runs the helper and converts the result back.
std::string Formatter::dropHolloCue(std::string_view text) { return ut::u8(cutHolloCue(ut::u16(text))); }

std::string Formatter::collapseWhitespace(std::string_view text) { return ut::u8(collapse(ut::u16(text))); }

std::string Formatter::capitalizingFirstLetter(std::string_view text) { return ut::u8(ut::upperFirst(ut::u16(text))); }

std::string Formatter::decapitalizingFirstWord(std::string_view text, const std::vector<std::string>& keeping) {
    return ut::u8(decapitalize(ut::u16(text), keeping));
}

std::string Formatter::join(std::string_view text, std::string_view preceding, const FormatterConfig& config) {
    // An empty text continues nothing: it gets neither a capital nor a space.
    if (text.empty()) return std::string();
    return ut::u8(joinTo(ut::u16(text), ut::u16(preceding), config));
}

// ---- pipeline -----------------------------------------------------------------------------------

std::atomic<int> Formatter::lastCount_{0};

// Relaxed order is enough because the count is read as a value on its own and orders no other
// data.
int Formatter::lastSubstitutionCount() { return lastCount_.load(std::memory_order_relaxed); }
void Formatter::setLastSubstitutionCount(int count) { lastCount_.store(count, std::memory_order_relaxed); }

std::string Formatter::apply(std::string_view input, const FormatterConfig& config,
                             const std::optional<std::string>& preceding, bool countsSubstitutions) {
    // The cue is cut before trimming, so whitespace left in front of the cue goes too; a dictation
    // that is only a cue returns empty, with no leading space even when leadingSpace is on.
    icu::UnicodeString cut = ut::trimWhitespace(cutHolloCue(ut::u16(input)));
    if (cut.isEmpty()) return std::string();
    std::string text = ut::u8(cut);

    if (config.spokenCommands) text = resolveCommands(text);
    if (config.removeFillers) text = stripFillers(text);
    if (config.dropCorrections) text = dropSelfCorrections(text);
    text = applySubstitutions(text, config.substitutions, countsSubstitutions);
    // The number stages run in a fixed order after whitespace is collapsed. smallNumbers "digits"
    // selects smallDigits and any other value the word style; timeStyle "compact" and unitStyle
    // "spoken" skip their restyling.
    if (config.houseNumbers) {
        text = collapseWhitespace(text);
        text = unitDigits(text);
        text = config.smallNumbers == "digits" ? smallDigits(text) : houseSmallNumbers(text);
        text = houseTimes(text);
        if (config.timeStyle != "compact") text = timeStyled(text, config.timeStyle);
        if (config.unitStyle != "spoken") text = unitsShort(text);
        text = percentStyled(text, config.percentStyle);
    }
    // Normalises spacing once more after every stage that ran, whether or not the number stages
    // were on.
    text = collapseWhitespace(text);

    // With smartSpacing and a preceding text, join decides both the capital and the space, so
    // leadingSpace is ignored on this path.
    if (config.smartSpacing && preceding) return join(text, *preceding, config);
    if (config.capitalizeFirst && !text.empty()) text = capitalizingFirstLetter(text);
    if (config.leadingSpace && !text.empty()) text.insert(text.begin(), ' ');
    return text;
}

// Passes true for countsSubstitutions, unlike warm.
std::string Formatter::deliverable(std::string_view raw, const std::vector<std::string>& segments,
                                   const FormatterConfig& config, const std::optional<std::string>& preceding) {
    std::string text = segments.empty() ? std::string(raw) : Shadow::closeSegments(segments);
    return apply(text, config, preceding, true);
}

void Formatter::warm(const FormatterConfig& config) {
    // The configuration is captured by copy, so the caller may change or drop its own afterwards;
    // the result is discarded and countsSubstitutions is false.
    platform::Task::detached([config] { Formatter::apply("Warm one two.", config, std::nullopt, false); });
}

}  // namespace murmelo
