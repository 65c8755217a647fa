/*
 * Tests word-list import and learned corrections. A parameterised table feeds text to
 * AutoDictionary::parse on an empty configuration, then checks the returned counts and the
 * resulting corrections and words. Other tests import one list twice and check the counts and
 * summary text, then revise a correction found by fired. The rest pin down how fired and listening
 * match phrases and how apply skips heard words it already has. A final test checks the built-in
 * self-test's output line.
 */
#include "dictionary/AutoDictionary.h"

#include "format/Formatter.h"

#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

using namespace murmelo;
using R = AutoDictionary::ImportResult;

// want is an ImportResult whose four counts are, in order: words added, corrections added, lines
// skipped, and entries already there. The Summaries test reads them in that order.
struct ListCase {
    const char* name;
    const char* text;
    R want;
    std::vector<Substitution> subs;
    std::vector<std::string> words;
};
// Makes gtest print only the case name for a parameter.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class WordListTable : public testing::TestWithParam<ListCase> {};

TEST_P(WordListTable, Imports) {
    const auto& c = GetParam();
    FormatterConfig config;
    EXPECT_EQ(AutoDictionary::parse(c.text, config), c.want) << c.name;
    EXPECT_EQ(config.substitutions, c.subs) << c.name;
    EXPECT_EQ(config.vocabulary, c.words) << c.name;
}

// An arrow wins over a comma, so "a, b -> c" keeps the comma in the heard side. A line with an
// empty side is skipped. Three comma parts make one word unless the text reads as prose. Comment
// lines, blank lines and carriage returns count as nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, WordListTable,
    testing::Values(
        ListCase{"arrow with spaces", "katrin -> Katrien", {0, 1, 0, 0}, {{"katrin", "Katrien"}}, {}},
        ListCase{"bare arrow", "katrin->Katrien", {0, 1, 0, 0}, {{"katrin", "Katrien"}}, {}},
        ListCase{"tab", "  jonh\t John  ", {0, 1, 0, 0}, {{"jonh", "John"}}, {}},
        ListCase{"comma", "siobahn , Siobhan", {0, 1, 0, 0}, {{"siobahn", "Siobhan"}}, {}},
        ListCase{"arrow wins over comma", "a, b -> c", {0, 1, 0, 0}, {{"a, b", "c"}}, {}},
        ListCase{"empty side skipped", "katrin ->\n-> Katrien", {0, 0, 2, 0}, {}, {}},
        ListCase{"prose refused", "this is a whole sentence", {0, 0, 1, 0}, {}, {}},
        ListCase{"three-word phrase kept", "New York City", {1, 0, 0, 0}, {}, {"New York City"}},
        ListCase{"three parts become a word", "a,b,c", {1, 0, 0, 0}, {}, {"a,b,c"}},
        ListCase{"three parts of prose refused", "one, two, three, four", {0, 0, 1, 0}, {}, {}},
        ListCase{"comments and blanks are free", "# x\n\n   \n// y\n\t\n", {0, 0, 0, 0}, {}, {}},
        ListCase{"duplicate word any case", "Anouk\nANOUK", {1, 0, 0, 1}, {}, {"Anouk"}},
        ListCase{"carriage-return lines", "Anouk\r\nkatrin,Katrien\r\n", {1, 1, 0, 0}, {{"katrin", "Katrien"}},
                 {"Anouk"}}),
    murmelo::test::ByName());

// The first parse adds Anouk and Zenobia plus three corrections and skips only the milk line.
// Comments and blank lines are not counted.
TEST(AutoDictionary, NineLineListThenReimport) {
    const std::string list =
        "# names\nAnouk\nZenobia\nkatrin -> Katrien\nsiobahn,Siobhan\njonh\tJohn\n\n// end\n"
        "please remember to buy milk and bread\n";
    FormatterConfig c;
    const auto first = AutoDictionary::parse(list, c);
    EXPECT_EQ(first, (R{2, 3, 1, 0}));
    EXPECT_EQ(first.summary(), "Added 2 words and 3 corrections. 1 line skipped.");
    // Importing the same list into the same configuration finds all five entries already there,
    // still skips one line, and grows nothing.
    const auto again = AutoDictionary::parse(list, c);
    EXPECT_EQ(again, (R{0, 0, 1, 5}));
    EXPECT_EQ(again.summary(), "Added nothing new. 5 already there. 1 line skipped.");
    EXPECT_EQ(c.substitutions.size(), 3u);
    EXPECT_EQ(c.vocabulary.size(), 2u);
}

// Singular and plural wording follow each count. Counts of zero are left out, and with all four at
// zero the summary is just "Added nothing new."
TEST(AutoDictionary, Summaries) {
    EXPECT_EQ((R{1, 0, 0, 0}).summary(), "Added 1 word.");
    EXPECT_EQ((R{0, 1, 2, 1}).summary(), "Added 1 correction. 1 already there. 2 lines skipped.");
    EXPECT_EQ((R{0, 0, 0, 0}).summary(), "Added nothing new.");
}

TEST(AutoDictionary, ReviseInPlaceRemoveAndTeachAgain) {
    FormatterConfig c;
    c.substitutions = {Substitution("first", "One"), Substitution("kathrin", "Katrien"), Substitution("last", "End")};
    // fired matches the heard "kathrin" against "Kathrin's" ignoring case, and returns index 1.
    const auto at = AutoDictionary::fired("Katrien", "tell Kathrin's mum", c);
    ASSERT_EQ(at, std::optional<std::size_t>(1));
    AutoDictionary::revise(*at, "Katrijn", c);
    EXPECT_EQ(c.substitutions[1], Substitution("kathrin", "Katrijn"));
    EXPECT_EQ(Formatter::applySubstitutions("kathrin", c.substitutions, false), "Katrijn");
    // Revising a correction to its own heard text, ignoring case, removes it and records the pair
    // in declined.
    AutoDictionary::revise(1, "KATHRIN", c);
    EXPECT_EQ(c.substitutions.size(), 2u);
    EXPECT_EQ(c.declined, (std::vector<std::string>{FormatterConfig::pairKey("kathrin", "Katrijn")}));
    // The declined entry does not stop apply: the pair is added again, which brings the list back
    // to 3 entries.
    EXPECT_EQ(AutoDictionary::apply({{"kathrin", "Katrijn"}}, c), 1);
    AutoDictionary::revise(9, "x", c);  // out of range: nothing
    EXPECT_EQ(c.substitutions.size(), 3u);
}

TEST(AutoDictionary, FiredNeedsTheHeardPhraseInTheRecognisedText) {
    FormatterConfig c;
    c.substitutions = {Substitution("new york", "NYC")};
    // The whole heard phrase must appear: "york" alone does not match, and neither does "yorkers".
    EXPECT_FALSE(AutoDictionary::fired("NYC", "i love york", c));
    EXPECT_EQ(AutoDictionary::fired("nyc", "I love NEW YORK", c), std::optional<std::size_t>(0));
    EXPECT_FALSE(AutoDictionary::fired("NYC", "I love new yorkers", c));
    // listening looks the heard phrase up ignoring case.
    EXPECT_EQ(AutoDictionary::listening("NEW YORK", c), std::optional<std::size_t>(0));
}

TEST(AutoDictionary, ApplySkipsKnownHeardWordsWhateverTheirFlags) {
    FormatterConfig c;
    c.substitutions = {Substitution("sig", "Best", false, true)};
    // "SIG" is skipped as already known, whatever its case and flags. "Jonh" is skipped because
    // "jonh" was added just before it, so the count is 1.
    EXPECT_EQ(AutoDictionary::apply({{"SIG", "Sign"}, {"jonh", "John"}, {"Jonh", "Jon"}}, c), 1);
    EXPECT_EQ(c.substitutions.back(), Substitution("jonh", "John"));
}

TEST(AutoDictionary, SelfTestPasses) {
    // The self-test writes to stdout, and its exact line is compared below.
    testing::internal::CaptureStdout();
    const bool ok = AutoDictionary::selftest();
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(out, "PASS autodict: learns only a positional single-word fix (6 decoys), never duplicates, and bulk "
                   "import handles 3 separators and refuses prose\n");
}
