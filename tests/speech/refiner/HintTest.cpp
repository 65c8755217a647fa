// The vocabulary hint: ranking, ties, the budget, relevance 0, the fold cache, and the early reading.
#include "speech/HeardText.h"
#include "speech/Hint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace murmelo {
namespace {

size_t chars(const std::string& s) { return heard_text::scalars(s).size(); }

TEST(Hint, RanksByWhatWasHeardLikeliestLast) {
    const std::string hint = Hint::build({"Castellan", "Oskar", "Murmelo", "Priya"}, "Ask Pria about the Murmelo launch");
    // Oskar and Castellan score below Priya (misheard) and Murmelo (heard exactly).
    EXPECT_TRUE(hint.ends_with(", Murmelo.")) << hint;
    EXPECT_LT(hint.find("Priya"), hint.find("Murmelo"));
    EXPECT_LT(hint.find("Oskar"), hint.find("Priya"));
}

TEST(Hint, EqualRelevanceKeepsVocabularyOrder) {
    // Nothing was heard: every term scores 0 and they stand in vocabulary order.
    EXPECT_EQ(Hint::build({"Zed", "Yam", "Xu"}, ""), "Zed, Yam, Xu.");
    // Two exact matches tie at 1 and keep their order too, after the unheard one.
    EXPECT_EQ(Hint::build({"Dana", "Eli", "Qqqq"}, "Eli and Dana"), "Qqqq, Dana, Eli.");
}

TEST(Hint, TheBudgetStopsAtTheFirstTermThatDoesNotFit) {
    // All three are heard exactly, so they rank in vocabulary order. Costs from the most relevant:
    // 10+2 = 12, then 40+2 = 54 > 49: stop, even though "Kit" would still fit.
    const std::string longTerm(40, 'z');
    const std::string heard = "castellan1 kit " + longTerm;
    EXPECT_EQ(Hint::build({"Kit", longTerm, "Castellan1"}, heard, 50), "Castellan1.");
    // The same terms with room for all.
    EXPECT_EQ(Hint::build({"Kit", longTerm, "Castellan1"}, heard, 80), "Kit, " + longTerm + ", Castellan1.");
    // At the edge: the cost may reach budget - 1, not more.
    EXPECT_EQ(Hint::build({"abcdefg"}, "abcdefg", 10), "abcdefg.");  // 9 <= 9
    EXPECT_EQ(Hint::build({"abcdefgh"}, "abcdefgh", 10), "");        // 10 > 9
    // A most relevant term longer than 147 characters gives the empty hint.
    const std::string huge(148, 'q');
    EXPECT_EQ(Hint::build({"Kit", huge}, huge), "");
}

TEST(Hint, ThousandsOfTermsStayWithinTheBudget) {
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 3000; ++i) vocabulary.push_back("Name" + std::to_string(i));
    vocabulary.push_back("Castellan");
    vocabulary.push_back("Castellan");  // a duplicate
    vocabulary.push_back("");
    const std::string hint = Hint::build(vocabulary, "call castellan about name12");
    EXPECT_LE(chars(hint), 148u);
    EXPECT_TRUE(hint.ends_with(", Castellan.")) << hint;
}

TEST(Hint, TermsThatFoldToNothingScoreZero) {
    EXPECT_EQ(Hint::relevance("!!!", "hello there"), 0);
    EXPECT_EQ(Hint::relevance("", "hello there"), 0);
    EXPECT_EQ(Hint::relevance("hello", "..."), 0);
    EXPECT_EQ(Hint::relevance(Hint::foldedScalars("?"), Hint::candidates("hello")), 0);
    // They are still taken while the budget allows, first in the hint.
    EXPECT_EQ(Hint::build({"hello", "--"}, "hello"), "--, hello.");
}

TEST(Hint, CandidatesAreWordsThenPairsEachOnce) {
    const auto c = Hint::candidates("Mur melo, mur melo!");
    std::vector<std::string> got;
    for (const auto& s : c) got.push_back(heard_text::utf8(s));
    EXPECT_EQ(got, (std::vector<std::string>{"mur", "melo", "murmelo", "melomur"}));
    EXPECT_EQ(Hint::candidates("one").size(), 1u);  // one word: no pairs
    EXPECT_TRUE(Hint::candidates("  ").empty());
}

TEST(Hint, FastAndPlainRelevanceAgree) {
    const std::string heard = "Zo\u00EB met Nor vane at the caf\u00E9 \U0001F389 with Kitt";
    const auto cands = Hint::candidates(heard);
    for (const std::string term : {"Zoë", "Norvane", "café", "🎉", "Kit", "Q", "Blue Harbor", "murmelo studio"})
        EXPECT_NEAR(Hint::relevance(term, heard), Hint::relevance(Hint::foldedScalars(term), cands), 1e-9) << term;
    EXPECT_DOUBLE_EQ(Hint::relevance("Norvane", heard), 1.0);  // through the joined pair
}

TEST(Hint, EditDistanceCountsScalars) {
    EXPECT_EQ(Hint::editDistance("", "abc"), 3);
    EXPECT_EQ(Hint::editDistance("kitten", ""), 6);
    EXPECT_EQ(Hint::editDistance("kitten", "sitting"), 3);
    EXPECT_EQ(Hint::editDistance("caf\u00E9", "cafe\u0301"), 0);  // one unit after NFC
    EXPECT_EQ(Hint::editDistance("\U0001F389", "\U0001F38A"), 1);
}

TEST(Hint, TheFoldCacheIsEmptiedAboveItsLimitAndRelevancesHold) {
    const double before = Hint::relevance(Hint::foldedScalars("Castellan"), Hint::candidates("castelan"));
    size_t largest = 0;
    bool emptied = false;
    for (size_t i = 0; i <= Hint::foldCacheLimit + 2; ++i) {
        Hint::foldedScalars("flush-term-" + std::to_string(i));
        const size_t size = Hint::foldCacheSize();
        largest = std::max(largest, size);
        emptied = emptied || (largest == Hint::foldCacheLimit + 1 && size == 1);
    }
    EXPECT_TRUE(emptied) << "the cache was never emptied";
    EXPECT_EQ(largest, Hint::foldCacheLimit + 1) << "emptied only once it held more than the limit";
    EXPECT_EQ(Hint::relevance(Hint::foldedScalars("Castellan"), Hint::candidates("castelan")), before);
}

TEST(Hint, TheFoldCacheIsSafeFromManyThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 3000; ++i) Hint::foldedScalars("T" + std::to_string(t) + "-" + std::to_string(i));
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(heard_text::utf8(Hint::foldedScalars("Blue Harbor!")), "blueharbor");
}

struct Reading {
    const char* what;
    std::string whisper;
    long long covered;
    long long total;
    std::string apple;
    std::optional<std::string> expected;
};

TEST(Hint, HeardTextJoinsOnlyAReadingWorthRankingAgainst) {
    const std::string six = "one two three four five six";
    const Reading cases[] = {
        {"blank reading", " \n", 10, 10, six, std::nullopt},
        {"nothing covered", "hello", 0, 10, six, std::nullopt},
        {"no take", "hello", 5, 0, six, std::nullopt},
        {"under half covered", "one two three", 49, 100, six, std::nullopt},
        {"half covered, e = 3 is not judged", "x", 50, 100, six, "x " + six},
        {"whole take, 6 live words, 1 word read", "one", 10, 10, six, std::nullopt},
        {"whole take, 6 live words, 2 words read", "one two", 10, 10, six, "one two " + six},
        {"whole take, 5 live words is not judged", "one", 10, 10, "a b c d e", "one a b c d e"},
        {"more covered than the take counts as all", "one", 20, 10, six, std::nullopt},
        {"trimmed before joining", "  one two \n", 10, 10, six, "one two " + six},
        {"an empty live text", "hello", 10, 10, "", "hello "},
    };
    for (const auto& c : cases) EXPECT_EQ(Hint::heardText(c.whisper, c.covered, c.total, c.apple), c.expected) << c.what;
}

TEST(Hint, SelftestPasses) {
    testing::internal::CaptureStdout();
    const bool ok = Hint::selftest();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(out, "PASS hint: ranked by what the first pass heard, likeliest last, within budget; a no-hint read ranks "
                   "beside it\n");
}

}  // namespace
}  // namespace murmelo
