// The one-pass self-correction stage gives exactly what cutting at the last counting marker again
// and again gives (the way it was first written, kept here as the reference), on many generated
// texts mixing markers, false friends, sentence ends, spaces, case and combining marks.
#include "format/Formatter.h"
#include "format/UnicodeText.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>

namespace {

using namespace murmelo;
namespace ut = unicode_text;
using Formatter = murmelo::Formatter;

constexpr std::array<const char16_t*, 6> kCorrectionMarkers{u"actually no", u"actually, no", u"scratch that",
                                                            u"strike that", u"no wait",     u"no, wait"};

const std::unordered_set<std::string>& correctionFalseFriends() {
    static const std::unordered_set<std::string> words{
        "problem", "problems", "worries", "way",  "one",  "idea",  "longer", "more",   "doubt", "time",
        "times",   "list",     "line",    "lines", "need", "thanks", "big",  "matter", "chance"};
    return words;
}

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


std::string reference(std::string_view input) {
    icu::UnicodeString text = ut::u16(input);
    for (int32_t pass = 0; pass <= text.length(); ++pass) {
        icu::UnicodeString next = dropOneCorrection(text);
        if (next == text) break;
        text = next;
    }
    return ut::u8(text);
}

}  // namespace

TEST(SelfCorrections, OnePassMatchesRepeatedCutsOnGeneratedTexts) {
    const std::vector<std::string> pieces{
        "actually no", "Actually, no", "SCRATCH THAT", "strike that", "no wait", "No, wait", "no",  "wait",
        "actually",    "scratch",      "problem",      "time",        "idea",    "Monday",   "6",   "pm",
        "send",        "it",           "to",           "Anna",        ".",       "!",        "?",   "\n",
        ",",           " ",            "  ",           "\t",         "\u0301", "\u00df",   "\u017f", "\u0130",
        "caf\u00e9",  "x",            "scratch thatx", "no waiting", "nowait",  "...",      "\u00e9", "1.5"};
    const char* seedText = std::getenv("SELF_CORRECTION_SEED");
    std::mt19937 rng(seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : 20261214u);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<int> sep(0, 3);
    int changed = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int n = length(rng);
        for (int k = 0; k < n; ++k) {
            text += pieces[pick(rng)];
            if (sep(rng) != 0) text += " ";
        }
        const std::string got = Formatter::dropSelfCorrections(text);
        ASSERT_EQ(got, reference(text)) << "input: \"" << text << "\"";
        changed += got != text;
    }
    EXPECT_GT(changed, 1000) << "too few generated texts held a counting marker to compare anything";
}
