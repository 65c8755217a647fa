/*
 * Tests PolishDiff, which compares what was said with the polished text. tokens() splits text,
 * comparisonForm() reduces a token to the form used for matching, parts() turns the match into
 * runs of same, removed and added text in reading order, and summary() counts the changed words.
 * The cases show that same runs carry the polished spelling, that line breaks in the said text are
 * ignored, that removals come before additions within a change, and that a side longer than 900
 * tokens is not compared.
 */
#include <gtest/gtest.h>

#include <string>

#include "polish/PolishDiff.h"

namespace murmelo {
namespace {

using PolishDiff::Kind;
using PolishDiff::Part;
using Parts = std::vector<Part>;

// Joins n copies of w with single spaces: words(3) is "word word word", and n of 0 gives an empty
// string.
std::string words(int n, const std::string& w = "word") {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + w;
    return out;
}

struct FormCase {
    const char* a;
    const char* b;
    bool match;
};

// Matching ignores case, surrounding punctuation and the curly versus straight apostrophe, and
// treats canonically equivalent accents as equal. An apostrophe inside a word still counts, so
// "don't" and "dont" differ. Tokens made only of punctuation match only their exact text.
TEST(PolishDiff, TokensMatchByTheirComparisonForms) {
    const FormCase cases[] = {
        {"Deck?", "deck", true},
        {"It\u2019s", "it's", true},
        {"(500)", "500", true},
        {"500", "50", false},
        {"\u2014", "\u2014", true},      // punctuation only: its exact text
        {"\u2014", "-", false},
        {"...", "\u2026", false},
        {"caf\u00e9", "cafe\u0301", true},  // canonically equivalent
        {"STRASSE", "strasse", true},
        {"\u00c9T\u00c9", "\u00e9t\u00e9", true},
        {"na\u00efve,", "\"Na\u00efve\"", true},
        {"don't", "dont", false},
    };
    for (const auto& c : cases) {
        const bool match = PolishDiff::comparisonForm(c.a) == PolishDiff::comparisonForm(c.b);
        EXPECT_EQ(match, c.match) << c.a << " / " << c.b;
    }
    EXPECT_EQ(PolishDiff::comparisonForm("\u2026"), "\u2026");
}

// Tabs, no-break and ideographic spaces all split tokens. Each line break becomes its own "\n"
// token, and spaces around line breaks leave nothing behind; empty text gives no tokens.
TEST(PolishDiff, TokensSplitAtUnicodeWhiteSpaceAndKeepLineBreaks) {
    EXPECT_EQ(PolishDiff::tokens("a\u00a0b\u3000c\td"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(PolishDiff::tokens("one\n\ntwo\n"), (std::vector<std::string>{"one", "\n", "\n", "two", "\n"}));
    EXPECT_EQ(PolishDiff::tokens(""), std::vector<std::string>{});
    EXPECT_EQ(PolishDiff::tokens("  \n \n"), (std::vector<std::string>{"\n", "\n"}));
}

struct DiffCase {
    const char* name;
    std::string said, polished;
    Parts want;
};

// Neighbouring tokens of the same kind are joined into one part with spaces, as with "y z". A
// polished blank line joins with the words around it without spaces, giving "one\n\ntwo".
TEST(PolishDiff, PartsInReadingOrder) {
    const DiffCase cases[] = {
        {"swap", "meet Tuesday", "meet Thursday", {{Kind::same, "meet"}, {Kind::removed, "Tuesday"}, {Kind::added, "Thursday"}}},
        {"regrouped", "a b c d", "a x c y z",
         {{Kind::same, "a"}, {Kind::removed, "b"}, {Kind::added, "x"}, {Kind::same, "c"}, {Kind::removed, "d"},
          {Kind::added, "y z"}}},
        // A tie takes the removal first, and regrouping keeps removals ahead of additions.
        {"tie", "x", "y", {{Kind::removed, "x"}, {Kind::added, "y"}}},
        {"interleaved change regrouped", "a p q b", "a r s b",
         {{Kind::same, "a"}, {Kind::removed, "p q"}, {Kind::added, "r s"}, {Kind::same, "b"}}},
        {"same parts carry the polished spelling", "hello there", "Hello there.", {{Kind::same, "Hello there."}}},
        {"said line breaks ignored", "one\ntwo\n\nthree", "one two three", {{Kind::same, "one two three"}}},
        {"a polished blank line merges without spaces", "one two", "one\n\ntwo", {{Kind::same, "one\n\ntwo"}}},
        {"an added word after a break", "one two", "one\nand two",
         {{Kind::same, "one\n"}, {Kind::added, "and"}, {Kind::same, "two"}}},
        {"trailing removal", "send it now please", "send it now", {{Kind::same, "send it now"}, {Kind::removed, "please"}}},
        {"changed number", "pay 50 now", "pay 500 now",
         {{Kind::same, "pay"}, {Kind::removed, "50"}, {Kind::added, "500"}, {Kind::same, "now"}}},
        {"punctuation-only tokens", "well \u2014 yes", "well - yes",
         {{Kind::same, "well"}, {Kind::removed, "\u2014"}, {Kind::added, "-"}, {Kind::same, "yes"}}},
        {"curly apostrophe", "it\u2019s fine", "It's fine.", {{Kind::same, "It's fine."}}},
        {"both empty", "", "", {}},
        {"white space only on both sides", " \n\t ", "\n \n", {{Kind::same, "\n \n"}}},
        {"nothing said", "", "Hello there.", {{Kind::same, "Hello there."}}},
        {"nothing polished", "hello there", "", {}},
        {"polished white space only", "hello", "  ", {{Kind::same, "  "}}},
    };
    for (const auto& c : cases) EXPECT_EQ(PolishDiff::parts(c.said, c.polished), c.want) << c.name;
}

// The filler words and the repeated "send the" come out as removals with no additions. The same
// runs take the polished capitals and question mark, and the summary counts the 4 removed words.
TEST(PolishDiff, FillersAndRepeatsAreTakenOut) {
    const auto ps = PolishDiff::parts("so um can you send the send the deck to maria", "Can you send the deck to Maria?");
    std::string same, removed;
    for (const auto& p : ps) {
        EXPECT_NE(p.kind, Kind::added);
        // Collects the same and removed texts separately, each joined with single spaces.
        std::string& into = p.kind == Kind::same ? same : removed;
        into += (into.empty() ? "" : " ") + p.text;
    }
    EXPECT_EQ(same, "Can you send the deck to Maria?");
    EXPECT_EQ(removed, "so um send the");
    EXPECT_EQ(PolishDiff::summary(ps), "Took out 4 words");
}

// At exactly 900 tokens a side the texts are compared: 899 matching words, then "word" removed and
// "more" added, giving 3 parts. With 901 on either side there is no comparison: one same part
// holds the polished text whole, and there is no summary.
TEST(PolishDiff, TheLimitIsNineHundredTokensASide) {
    const std::string at = words(900), over = words(901);
    const auto compared = PolishDiff::parts(at, words(899) + " more");
    ASSERT_EQ(compared.size(), 3u);  // compared: the changed last word shows
    EXPECT_EQ(compared[1], (Part{Kind::removed, "word"}));
    for (const auto& [said, polished] : {std::pair{over, at}, std::pair{at, over}, std::pair{over, over}}) {
        const auto ps = PolishDiff::parts(said, polished + " extra");
        ASSERT_EQ(ps.size(), 1u);
        EXPECT_EQ(ps[0], (Part{Kind::same, polished + " extra"}));
        EXPECT_FALSE(PolishDiff::summary(ps));
    }
    // Said line breaks do not count toward the limit; polished ones do.
    std::string broken;
    // Builds 900 "w" tokens joined by 899 line breaks.
    for (int i = 0; i < 900; ++i) broken += (i ? "\n" : "") + std::string("w");
    // As said text the breaks are dropped, leaving 900 tokens, which is within the limit; as
    // polished text the 1799 tokens pass it, so the result is a single part.
    EXPECT_GT(PolishDiff::parts(broken, words(900, "w")).size(), 0u);
    EXPECT_EQ(PolishDiff::parts(words(900, "w"), broken).size(), 1u);
}

// summary() gives nothing when no word was removed or added. Removals lead with "Took out", and
// additions trail as ", added N" without repeating "word". "Added" starts the text only when
// nothing was removed. Words are counted across every part and split at line breaks, so "a b\nc d
// e" is 5.
TEST(PolishDiff, SummaryCountsWordsSingularAndPlural) {
    const std::pair<Parts, std::optional<std::string>> cases[] = {
        {{{Kind::same, "a"}}, std::nullopt},
        {{}, std::nullopt},
        {{{Kind::removed, "x"}, {Kind::added, "y"}}, "Took out 1 word, added 1"},
        {{{Kind::removed, "a b c"}, {Kind::added, "d e"}}, "Took out 3 words, added 2"},
        {{{Kind::removed, "a b c d"}}, "Took out 4 words"},
        {{{Kind::removed, "a"}}, "Took out 1 word"},
        {{{Kind::added, "a"}}, "Added 1 word"},
        {{{Kind::added, "a b\nc d e"}}, "Added 5 words"},
        {{{Kind::removed, "a"}, {Kind::same, "b"}, {Kind::removed, "c"}, {Kind::added, "x"}}, "Took out 2 words, added 1"},
    };
    for (const auto& [parts, want] : cases) EXPECT_EQ(PolishDiff::summary(parts), want);
}

// selftest() returns its failure messages, so an empty list means every check passed.
TEST(PolishDiff, SelftestHoldsAndItsDecoysBite) { EXPECT_EQ(PolishDiff::selftest(), std::vector<std::string>{}); }

}  // namespace
}  // namespace murmelo
