// Spoken commands, fillers and self-corrections: the stages that act on what was said.
#include <array>
#include <memory>
#include <unordered_set>

#include "format/Formatter.h"
#include "format/FormatterRewrite.h"
#include "format/UnicodeText.h"

namespace murmelo {

namespace ut = unicode_text;
using formatter_detail::replaceAllLiteral;

namespace {

struct Command {
    const char16_t* phrase;
    const char16_t* replacement;
};
constexpr std::array<Command, 2> kCommands{{{u"new paragraph", u"\n\n"}, {u"new line", u"\n"}}};

constexpr std::array<const char16_t*, 6> kCorrectionMarkers{u"actually no", u"actually, no", u"scratch that",
                                                            u"strike that", u"no wait",     u"no, wait"};

const std::unordered_set<std::string>& correctionFalseFriends() {
    static const std::unordered_set<std::string> words{
        "problem", "problems", "worries", "way",  "one",  "idea",  "longer", "more",   "doubt", "time",
        "times",   "list",     "line",    "lines", "need", "thanks", "big",  "matter", "chance"};
    return words;
}

// The character before `pos` is a letter (a trailing combining mark belongs to its base letter).
bool letterBefore(const icu::UnicodeString& t, int32_t pos) {
    while (pos > 0) {
        UChar32 c = t.char32At(pos - 1);
        if (!(U_GET_GC_MASK(c) & U_GC_M_MASK)) return ut::isLetter(c);
        pos -= U16_LENGTH(c);
    }
    return false;
}

struct Cut {
    int32_t start = -1;      // where the marker starts
    int32_t nextWord = -1;   // where the first letter or digit after it starts
};

// The last counting marker of the text: markers are found case-insensitively in the text itself, so
// every position found lies on a character boundary of the text that is cut.
Cut lastCountingMarker(const icu::UnicodeString& t) {
    Cut best;
    for (const char16_t* marker : kCorrectionMarkers) {
        auto re = Formatter::regex(ut::escapePattern(icu::UnicodeString(marker)), Formatter::caseInsensitive);
        if (!re) continue;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> m(re->matcher(t, status));
        if (U_FAILURE(status)) continue;
        while (m->find(status) && U_SUCCESS(status)) {
            int32_t start = m->start(status), end = m->end(status);
            if (letterBefore(t, start)) continue;
            if (end < t.length() && ut::isLetter(t.char32At(end))) continue;
            int32_t next = end;
            while (next < t.length() && !ut::isLetterOrNumber(t.char32At(next))) next = t.moveIndex32(next, 1);
            if (next >= t.length()) continue;
            int32_t runEnd = next;
            while (runEnd < t.length() && ut::isLetter(t.char32At(runEnd))) runEnd = t.moveIndex32(runEnd, 1);
            std::string run = ut::u8(ut::lower(icu::UnicodeString(t, next, runEnd - next)));
            if (correctionFalseFriends().count(run)) continue;
            // The latest start wins; on a tie the earlier marker of the table keeps its place.
            if (start > best.start) best = Cut{start, next};
        }
    }
    return best;
}

icu::UnicodeString dropOneCorrection(const icu::UnicodeString& t) {
    Cut cut = lastCountingMarker(t);
    if (cut.start < 0) return t;
    int32_t sentenceStart = 0;
    for (int32_t i = cut.start; i > 0; --i) {
        char16_t c = t.charAt(i - 1);
        if (c == u'.' || c == u'!' || c == u'?' || c == u'\n') {
            sentenceStart = i;
            break;
        }
    }
    icu::UnicodeString takenBack(t, sentenceStart, cut.start - sentenceStart);
    if (ut::trimHorizontal(takenBack).isEmpty()) return t;
    icu::UnicodeString replacement = ut::upperFirst(icu::UnicodeString(t, cut.nextWord));
    icu::UnicodeString head(t, 0, sentenceStart);
    if (head.isEmpty()) return replacement;
    return ut::trimHorizontal(head) + u" " + replacement;
}

}  // namespace

std::string Formatter::resolveCommands(std::string_view input) {
    icu::UnicodeString text = ut::u16(input);
    for (const Command& c : kCommands) {
        icu::UnicodeString pattern = icu::UnicodeString(u"(?<![\\p{L}\\p{N}])") +
                                     ut::escapePattern(icu::UnicodeString(c.phrase)) + u"(?![\\p{L}\\p{N}])";
        auto re = regex(pattern, caseInsensitive);
        if (!re) continue;
        text = replaceAllLiteral(*re, text, icu::UnicodeString(c.replacement));
    }
    return ut::u8(text);
}

std::string Formatter::stripFillers(std::string_view input) {
    std::vector<icu::UnicodeString> kept;
    for (icu::UnicodeString& piece : ut::splitSpaces(ut::u16(input))) {
        std::string core = ut::u8(ut::lower(ut::trimNonAlphanumeric(piece)));
        if (FormatterConfig::fillers().count(core)) continue;
        kept.push_back(std::move(piece));
    }
    return ut::u8(ut::joinSpaces(kept));
}

std::string Formatter::dropSelfCorrections(std::string_view input) {
    icu::UnicodeString text = ut::u16(input);
    // Each pass removes at least a marker, so the text shrinks; the bound only guards the loop.
    for (int32_t pass = 0; pass <= text.length(); ++pass) {
        icu::UnicodeString next = dropOneCorrection(text);
        if (next == text) break;
        text = next;
    }
    return ut::u8(text);
}

}  // namespace murmelo
