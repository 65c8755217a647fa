/*
 * Tests the TightenBrain helpers that decide when a dictation may be tightened and whether a
 * tightened text still keeps what was said. They cover the self-test list of failed case names,
 * the take-back phrase table it shares with Tighten, the offer rules, word splitting, the
 * capitalised-name set and the keeps check. A table swapped in through setTakeBacksForTest must be
 * put back with nullptr before the test ends.
 */
#include "typing/TightenBrain.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace murmelo {
namespace {

namespace tb = TightenBrain;

// selftest returns the names of the cases that failed, so an empty list means every case passed.
TEST(TightenBrainSelftest, AllCasesPass) { EXPECT_EQ(tb::selftest(), std::vector<std::string>{}); }

TEST(TightenBrainSelftest, ABrokenPhraseIsNamed) {
    auto table = tb::takeBacks();
    ASSERT_EQ(table.size(), 9u);
    // The table holds nine phrases, and breaking the fourth one must make exactly its own case
    // fail, named by the phrase it guards.
    table[3] = {"strike", "this"};  // "strike that" no longer recognised
    tb::setTakeBacksForTest(&table);
    const auto failed = tb::selftest();
    // Restored right after the run, so the broken table is gone before any check can fail.
    tb::setTakeBacksForTest(nullptr);
    EXPECT_EQ(failed, std::vector<std::string>{"tighten/take-back: strike that"});
}

TEST(TightenBrainTables, ReadsTheDictationsOwnPhrases) {
    // Same address: the brain reads Tighten's own table rather than a copy of it.
    EXPECT_EQ(&tb::takeBacks(), &Tighten::takeBacks());
    EXPECT_EQ(tb::takeBacks().front(), (std::vector<std::string>{"i", "mean"}));
    EXPECT_EQ(tb::takeBacks().back(), (std::vector<std::string>{"let", "me", "rephrase"}));
    EXPECT_EQ(tb::longWords, 150);
    EXPECT_EQ(tb::whyFromRaw("long"), tb::Why::longTake);
    EXPECT_EQ(tb::whyFromRaw("corrected"), tb::Why::corrected);
    // whyFromRaw matches case-sensitively, so a capitalised tag is unknown.
    EXPECT_EQ(tb::whyFromRaw("Long"), std::nullopt);
}

TEST(TightenBrainWhy, OfferRules) {
    // The flag arguments both on; four words is enough for an offer and three is not.
    EXPECT_EQ(tb::why("move it I mean", true, true), tb::Why::corrected);  // 4 words
    EXPECT_EQ(tb::why("no I mean", true, true), std::nullopt);             // 3 words
    // Turning off either flag stops the offer even with a take-back phrase present.
    EXPECT_EQ(tb::why("Send it Monday, I mean Tuesday", false, true), std::nullopt);
    EXPECT_EQ(tb::why("Send it Monday, I mean Tuesday", true, false), std::nullopt);
    // A take-back spread over punctuation, "wait, no", is still recognised.
    EXPECT_EQ(tb::why("Send it Monday, wait, no, Tuesday", true, true), tb::Why::corrected);
    EXPECT_FALSE(tb::corrected(tb::words("I meant it, really")));
}

TEST(TightenBrainWords, SplitsAndNormalises) {
    // Curly apostrophes become straight, case is lowered, hyphens and the decimal point split
    // words, and single quotes around a word stay.
    EXPECT_EQ(tb::words("Don\u2019t STOP-now 'quoted' 3.5"),
              (std::vector<std::string>{"don't", "stop", "now", "'quoted'", "3", "5"}));
    EXPECT_TRUE(tb::words(" \n ").empty());
}

TEST(TightenBrainCapitalized, Names) {
    // Sentence-opening words and the forms of "I" are left out, a possessive loses its "'s", and
    // curly quotes are stripped.
    EXPECT_EQ(tb::capitalized("Ask Maya. Then ping Omar's team and I'll tell \u201CLeo\u201D, I think"),
              (std::set<std::string>{"Maya", "Omar", "Leo"}));
    // A newline or "!" starts a new sentence, so "Next" is not taken as a name.
    EXPECT_EQ(tb::capitalized("we met Sam!\nNext we met Ann"), (std::set<std::string>{"Sam", "Ann"}));
    EXPECT_TRUE(tb::capitalized("").empty());
}

TEST(TightenBrainKeeps, Rules) {
    // Sixteen words are said here; the cases below measure how many of them survive.
    const std::string said = "could you please ask Maya to send the 2 reports to the whole team by Friday";
    EXPECT_TRUE(tb::keeps(said, "Ask Maya to send the 2 reports to the team by Friday.", {}));
    // Blank edges around what was said are ignored, and the lowercase name set does not block a
    // text that keeps the name.
    EXPECT_TRUE(tb::keeps("  " + said + "\n", "Ask Maya to send the 2 reports to the team by Friday.", {"maya"}));
    // A blank result never keeps what was said.
    EXPECT_FALSE(tb::keeps(said, "  \n", {}));
    // A number word for the digit passes the strict check.
    EXPECT_TRUE(tb::keeps(said, "Ask Maya to send the two reports to the team by Friday.", {}));
    // A lowercased name together with an added phrase is enough to reject the tightening.
    EXPECT_FALSE(tb::keeps(said, "Ask maya to send 2 reports to the team by Friday, not later.", {}));
    EXPECT_FALSE(tb::keeps(said, "Ask MAYA to send the 2 reports by Friday to the Board.", {}));
    // Exactly a quarter is enough: 16 words said, 4 kept.
    EXPECT_TRUE(tb::keeps(said, "Maya: 2 reports, Friday.", {}));
    // Three of sixteen is below a quarter.
    EXPECT_FALSE(tb::keeps(said, "Maya: 2 reports.", {}));
}

}  // namespace
}  // namespace murmelo
