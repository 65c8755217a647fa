// Spoken commands, fillers and self-corrections: the stages that act on what was said.
#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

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

// Self-corrections in one pass from the end. Cutting at the last counting marker replaces the
// sentence up to it with what follows it; what follows never holds a counting marker, and the text
// before the sentence is never changed, so the cuts are made from the back without rescanning: the
// text is kept as an untouched prefix of the input plus the replacements made so far. The result is
// the same as cutting at the last counting marker again and again until none is left.
std::string Formatter::dropSelfCorrections(std::string_view input) {
    const icu::UnicodeString text = ut::u16(input);
    const int32_t n = text.length();

    struct Found {
        int32_t start, end, marker;
    };
    std::vector<Found> found;
    {
        icu::UnicodeString foldedText(text);
        foldedText.foldCase(U_FOLD_CASE_DEFAULT);
        for (int32_t k = 0; k < int32_t(kCorrectionMarkers.size()); ++k) {
            const icu::UnicodeString marker(kCorrectionMarkers[size_t(k)]);
            if (foldedText.indexOf(marker) < 0) continue;
            auto re = regex(ut::escapePattern(marker), caseInsensitive);
            if (!re) continue;
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexMatcher> m(re->matcher(text, status));
            if (U_FAILURE(status)) continue;
            while (m->find(status) && U_SUCCESS(status)) found.push_back({m->start(status), m->end(status), k});
        }
    }
    if (found.empty()) return std::string(input);
    // Latest start first; on a tie the earlier marker of the table keeps its place.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.start != b.start ? a.start > b.start : a.marker < b.marker;
    });

    // The text now: text[0, prefixEnd), then (when there are replacements) a space and the
    // replacements, newest first, joined by spaces. With no prefix left the replacements stand alone.
    int32_t prefixEnd = n;
    std::vector<icu::UnicodeString> replacements;  // oldest first
    bool cut = false;

    // The letters of the first word of the replacements, lower-cased ("" when they start otherwise).
    auto firstRunOfReplacements = [&]() {
        const icu::UnicodeString& r = replacements.back();
        int32_t runEnd = 0;
        while (runEnd < r.length() && ut::isLetter(r.char32At(runEnd))) runEnd = r.moveIndex32(runEnd, 1);
        return ut::u8(ut::lower(icu::UnicodeString(r, 0, runEnd)));
    };
    // Whether a marker standing at the very start of the replacements counts (it has a space or the
    // start of the text before it). Cutting there would take back nothing, which ends the work.
    auto markerCountsAtReplacementsStart = [&]() {
        const icu::UnicodeString& r = replacements.back();
        for (const char16_t* marker : kCorrectionMarkers) {
            auto re = regex(ut::escapePattern(icu::UnicodeString(marker)), caseInsensitive);
            if (!re) continue;
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::RegexMatcher> m(re->matcher(r, status));
            if (U_FAILURE(status) || !m->lookingAt(status) || U_FAILURE(status)) continue;
            int32_t end = m->end(status);
            // The rest of the text follows this replacement: later replacements come after a space.
            size_t piece = replacements.size() - 1;
            const icu::UnicodeString* cur = &r;
            if (end < cur->length() && ut::isLetter(cur->char32At(end))) continue;
            int32_t next = end;
            for (;;) {
                while (next < cur->length() && !ut::isLetterOrNumber(cur->char32At(next))) next = cur->moveIndex32(next, 1);
                if (next < cur->length() || piece == 0) break;
                cur = &replacements[--piece];
                next = 0;
            }
            if (next >= cur->length()) continue;
            int32_t runEnd = next;
            while (runEnd < cur->length() && ut::isLetter(cur->char32At(runEnd))) runEnd = cur->moveIndex32(runEnd, 1);
            if (correctionFalseFriends().count(ut::u8(ut::lower(icu::UnicodeString(*cur, next, runEnd - next))))) continue;
            return true;
        }
        return false;
    };

    size_t i = 0;
    for (;;) {
        if (!replacements.empty() && markerCountsAtReplacementsStart()) break;
        // The last counting marker inside the untouched prefix.
        std::optional<Found> best;
        int32_t bestNext = -1;
        bool nextInReplacements = false;
        for (; i < found.size(); ++i) {
            const Found& f = found[i];
            if (f.end > prefixEnd) continue;  // no longer in the text, or after the prefix
            if (letterBefore(text, f.start)) continue;
            if (f.end < prefixEnd && ut::isLetter(text.char32At(f.end))) continue;
            int32_t next = f.end;
            while (next < prefixEnd && !ut::isLetterOrNumber(text.char32At(next))) next = text.moveIndex32(next, 1);
            std::string run;
            if (next < prefixEnd) {
                int32_t runEnd = next;
                while (runEnd < prefixEnd && ut::isLetter(text.char32At(runEnd))) runEnd = text.moveIndex32(runEnd, 1);
                run = ut::u8(ut::lower(icu::UnicodeString(text, next, runEnd - next)));
            } else if (replacements.empty()) {
                continue;  // nothing follows the marker
            } else {
                run = firstRunOfReplacements();
            }
            if (correctionFalseFriends().count(run)) continue;
            best = f;
            bestNext = next;
            nextInReplacements = next >= prefixEnd;
            ++i;
            break;
        }
        if (!best) break;
        int32_t sentenceStart = 0;
        for (int32_t k = best->start; k > 0; --k) {
            char16_t c = text.charAt(k - 1);
            if (c == u'.' || c == u'!' || c == u'?' || c == u'\n') {
                sentenceStart = k;
                break;
            }
        }
        if (ut::trimHorizontal(icu::UnicodeString(text, sentenceStart, best->start - sentenceStart)).isEmpty()) break;
        if (!nextInReplacements) {
            icu::UnicodeString piece(text, bestNext, prefixEnd - bestNext);
            replacements.push_back(ut::upperFirst(piece));
        }
        prefixEnd = sentenceStart;
        cut = true;
        if (prefixEnd == 0) break;  // the replacements are the whole text; none of them counts
    }
    if (!cut) return std::string(input);
    icu::UnicodeString out;
    if (prefixEnd > 0) out = ut::trimHorizontal(icu::UnicodeString(text, 0, prefixEnd));
    for (size_t k = replacements.size(); k-- > 0;) {
        if (!out.isEmpty() || k + 1 != replacements.size() || prefixEnd > 0) out += u" ";
        out += replacements[k];
    }
    return ut::u8(out);
}

}  // namespace murmelo
