// Spoken commands, fillers and self-corrections: the stages that act on what was said.
#include <algorithm>
#include <array>
#include <cctype>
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
    icu::UnicodeString foldedText(t);
    foldedText.foldCase(U_FOLD_CASE_DEFAULT);
    for (const char16_t* marker : kCorrectionMarkers) {
        // The markers are lower-case ASCII: no case-insensitive match without this in the folded text.
        if (foldedText.indexOf(icu::UnicodeString(marker)) < 0) continue;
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

namespace {

bool isFillerPiece(std::string_view piece) {
    const bool ascii = std::all_of(piece.begin(), piece.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        size_t b = 0, e = piece.size();
        while (b < e && !std::isalnum(static_cast<unsigned char>(piece[b]))) ++b;
        while (e > b && !std::isalnum(static_cast<unsigned char>(piece[e - 1]))) --e;
        if (e - b > 3) return false;  // no filler has more than three letters
        std::string core(piece.substr(b, e - b));
        for (char& c : core) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return FormatterConfig::fillers().count(core) > 0;
    }
    icu::UnicodeString core = ut::trimNonAlphanumeric(ut::u16(piece));
    return core.length() <= 6 && FormatterConfig::fillers().count(ut::u8(ut::lower(core))) > 0;
}

}  // namespace

std::string Formatter::stripFillers(std::string_view input) {
    // Pieces between spaces (U+0020 is one byte in UTF-8, so the split never cuts a character).
    std::string out;
    out.reserve(input.size());
    bool first = true;
    size_t start = 0;
    for (;;) {
        size_t sp = input.find(' ', start);
        std::string_view piece = input.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start);
        if (!isFillerPiece(piece)) {
            if (!first) out.push_back(' ');
            out.append(piece);
            first = false;
        }
        if (sp == std::string_view::npos) break;
        start = sp + 1;
    }
    return out;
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
