// The comparison bench's measures and report: the scoring table of the edge cases, the alignment's tie
// order, names kept whole, the closing of recognised pieces, and the report's sections, averages and
// lines for what was not measured.
#include "format/Shadow.h"

#include <gtest/gtest.h>

using murmelo::Shadow;

namespace {

// One row of the scoring table: candidate and reference text, the four expected measures, and the
// expected sentence-count difference.
struct ScoreCase {
    const char* candidate;
    const char* reference;
    double wer, punct, caps, bounds;
    int64_t delta;
};

// Worked rows: "Tuesday" for "Thursday" is 1 wrong word of 4, so WER is 0.25 and nothing else
// moves. The all-lowercase row misses the capitals of "We" and "Thursday", 2 of 4, so
// capitalization is 0.5. The unpunctuated run-on has WER 0 but punctuation and boundaries 0, and
// delta -2. The delta is candidate minus reference sentences, which is why the empty candidate
// gets -1. A reference with no marks gives punctuation and boundary 1 even against an empty
// candidate.
TEST(ShadowScore, EachMetricIsBlindToTheOthers) {
    const ScoreCase cases[] = {
        {"We ship on Thursday.", "We ship on Thursday.", 0, 1, 1, 1, 0},
        {"We ship on Tuesday.", "We ship on Thursday.", 0.25, 1, 1, 1, 0},
        {"we ship on thursday.", "We ship on Thursday.", 0, 1, 0.5, 1, 0},
        {"lets ship it we can review after", "lets ship it. We can review after.", 0, 0, 6.0 / 7, 0, -2},
        {"no marks at all", "no marks at all", 0, 1, 1, 1, 0},
        {"So we ship on Thursday, and then we rest.", "We ship on Thursday, and then we rest.", 1.0 / 8, 1, 7.0 / 8, 1, 0},
        // Marks on an inserted word count neither for nor against.
        {"Right! We ship.", "We ship.", 0.5, 1, 1, 1, 1},
        {"", "We ship on Thursday.", 1, 0, 0, 0, -1},
        {"", "we ship", 1, 1, 0, 1, 0},
        {"Stop. Stop!", "Stop stop.", 0, 0, 0.5, 2.0 / 3, 1},
    };
    for (const auto& c : cases) {
        const auto s = Shadow::score(c.candidate, c.reference);
        ASSERT_TRUE(s) << c.candidate;
        EXPECT_DOUBLE_EQ(s->wordErrorRate, c.wer) << c.candidate;
        EXPECT_DOUBLE_EQ(s->punctuationF1, c.punct) << c.candidate;
        EXPECT_DOUBLE_EQ(s->capitalizationAccuracy, c.caps) << c.candidate;
        EXPECT_DOUBLE_EQ(s->sentenceBoundaryF1, c.bounds) << c.candidate;
        EXPECT_EQ(s->sentenceDelta(), c.delta) << c.candidate;
    }
    // A reference with no words, whether empty, blank, marks only or a lone em dash, yields an
    // empty result rather than scores.
    for (const char* blank : {"", "   ", ". , !", "\u2014"}) EXPECT_FALSE(Shadow::score("anything", blank)) << blank;
    const auto two = Shadow::score("Done?!", "Done.");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->candidateSentences, 2) << "a word ending in two sentence marks counts two";
}

// Each Pair holds an index into the first argument's tokens and one into the second's, with
// nullopt on the side that has no partner. An empty side pairs every token of the other side with
// nothing.
TEST(ShadowScore, AlignmentPrefersTheDiagonalThenAnInsertion) {
    auto words = [](const char* text) { return Shadow::tokenize(text); };
    using P = Shadow::Pair;
    EXPECT_EQ(Shadow::align(words("a x b"), words("a b")),
              (std::vector<P>{{0, 0}, {1, std::nullopt}, {2, 1}}));
    EXPECT_EQ(Shadow::align(words("a b"), words("a c b")),
              (std::vector<P>{{0, 0}, {std::nullopt, 1}, {1, 2}}));
    // A tie between substituting and inserting: the diagonal step wins.
    EXPECT_EQ(Shadow::align(words("x y"), words("z")), (std::vector<P>{{0, std::nullopt}, {1, 0}}));
    EXPECT_EQ(Shadow::align(words("x"), words("")), (std::vector<P>{{0, std::nullopt}}));
    EXPECT_EQ(Shadow::align(words(""), words("p q")), (std::vector<P>{{std::nullopt, 0}, {std::nullopt, 1}}));
}

// Expected counts vocabulary entries found in the reference as whole-word sequences, ignoring case
// and marks: "norvane," matches. Kept counts those also found in the candidate. A longer word, a
// split sequence or an entry made only of marks never matches. With "Norvana" and "flows" in the
// candidate, nothing is kept.
TEST(ShadowScore, NamesCountOnlyWholeWordSequences) {
    const std::vector<std::string> vocabulary = {"Norvane", "Zidor Flow", "Murmelo", ". ,"};
    struct Case {
        const char* candidate;
        const char* reference;
        int64_t expected, kept;
    };
    const Case cases[] = {
        {"Norvane and zidor flow.", "norvane, Zidor Flow!", 2, 2},
        {"Norvana and Zidor flows", "Norvane and Zidor Flow", 2, 0},
        {"Murmelo", "Murmeloish", 0, 0},
        {"Zidor Flow", "Zidor is a flow", 0, 0},
        {"anything", "", 0, 0},
    };
    for (const auto& c : cases) {
        const auto n = Shadow::names(c.candidate, c.reference, vocabulary);
        EXPECT_EQ(n.expected, c.expected) << c.reference;
        EXPECT_EQ(n.kept, c.kept) << c.candidate;
    }
    // The rate is kept divided by expected, with 0 when nothing was expected instead of a division
    // by zero. For example, 3 of 4 gives 0.75.
    EXPECT_DOUBLE_EQ((Shadow::Names{0, 0}).rate(), 0);
    EXPECT_DOUBLE_EQ((Shadow::Names{4, 3}).rate(), 0.75);
}

// Guarded closing still closes the last piece even when it ends on a dangling word. Unguarded
// closing puts "." after every open piece, leaves "First," and "Is it?" as they are, and adds
// nothing for an empty trailing piece.
TEST(ShadowClosing, GuardedAndUnguarded) {
    EXPECT_EQ(Shadow::closeSegments({"send it to"}), "send it to.") << "the last piece always closes";
    EXPECT_EQ(Shadow::closeSegmentsUnguarded({"Send the memo to", "Calvane this week"}),
              "Send the memo to. Calvane this week.");
    EXPECT_EQ(Shadow::closeSegmentsUnguarded({"First,", "Is it?", ""}), "First, Is it?");
}

// Builds Scores in field order. The last two values act as candidate and reference sentence
// counts, as the missing and extra totals in the report test show.
Shadow::Scores scores(int64_t words, double wer, double punct, double caps, double bounds, int64_t c, int64_t r) {
    return {words, wer, punct, caps, bounds, c, r};
}

// An empty row list must print the NOT MEASURED explanation and no figures, so a run that compared
// nothing cannot look like a pass.
TEST(ShadowReport, NothingScoredIsNotAPass) {
    EXPECT_EQ(Shadow::report({}),
              "NOT MEASURED \u2014 no utterances were scored.\n  Either Zidor Flow's store holds no rows that still carry "
              "audio, or none of them\n  transcribed. This is not a pass: nothing was compared.");
}

// Sections average their rows weighted by reference words. For FORMATTING, WER is (4·0.5 +
// 12·0.1)/16 = 20.0%, punctuation is (4·1 + 12·0.5)/16 = 0.625, and boundaries are (4·1 +
// 12·0.25)/16 = 0.4375, printed 0.438. Missing and extra come from the sentence counts: row a
// gives 2−1 = 1 missing and row b gives 3−1 = 2 extra. Only row a has recognition and only row b
// has goldClosed, so each of those sections counts one row. No row has the unguarded control, so
// that section prints NOT MEASURED. The 3 segments over 2 rows give 1.5 each.
TEST(ShadowReport, SectionsAreWeightedByReferenceWords) {
    Shadow::Row a;
    a.id = "1";
    a.app = "com.x.mail";
    a.words = 4;
    a.recognition = scores(4, 0.5, 1, 1, 1, 1, 1);
    a.gold = scores(4, 0.5, 1, 0.5, 1, 1, 2);
    a.formatting = a.gold;
    a.names = {2, 1};
    a.segments = 1;
    Shadow::Row b;
    b.id = "2";
    b.words = 12;
    b.gold = scores(12, 0.1, 0.5, 1, 0.25, 3, 1);
    b.formatting = b.gold;
    b.goldClosed = b.gold;
    b.segments = 2;
    const std::string report = Shadow::report({a, b});
    const std::string want =
        "Murmelo vs Zidor Flow, replayed on 2 of Halvo's own recordings\n\n"
        "  RECOGNITION  (raw vs their asrText)  (1 utterances, 4 words)\n"
        "    word error rate        50.0%\n    punctuation F1         1.000\n    capitalization         100.0%\n"
        "    sentence boundary F1   1.000   (0 missing, 0 extra)\n\n"
        "  FORMATTING   (delivered vs their formattedText)  (2 utterances, 16 words)\n"
        "    word error rate        20.0%\n    punctuation F1         0.625\n    capitalization         87.5%\n"
        "    sentence boundary F1   0.438   (1 missing, 2 extra)\n\n"
        "  GOLD         (delivered vs what Halvo kept)  (2 utterances, 16 words)\n"
        "    word error rate        20.0%\n    punctuation F1         0.625\n    capitalization         87.5%\n"
        "    sentence boundary F1   0.438   (1 missing, 2 extra)\n\n"
        "  GOLD+CLOSED  (guarded: skip a piece ending on a dangling word)  (1 utterances, 12 words)\n"
        "    word error rate        10.0%\n    punctuation F1         0.500\n    capitalization         100.0%\n"
        "    sentence boundary F1   0.250   (0 missing, 2 extra)\n\n"
        "  GOLD+CLOSED-ALL  (control: close every piece, unguarded): NOT MEASURED (0 comparable rows)\n\n"
        "  NAMES  1 of 2 proper nouns he actually said were kept (50%)\n"
        "  SEGMENTS  the transcriber finalized 3 pieces across 2 utterances (1.5 each); the reference holds 3 "
        "sentences.\n\nRead it this way: recognition is Apple's on-device model against theirs. Formatting is\n"
        "ours against theirs on identical audio, and it is where the gap Halvo can hear lives.\n"
        "Gold is the only line that matters for \"as good or better\".";
    EXPECT_EQ(report, want);
    // With no names expected in either row, the NAMES section switches to its NOT MEASURED line
    // instead of reporting 0 of 0.
    b.names = {};
    a.names = {};
    EXPECT_NE(Shadow::report({a, b}).find("  NAMES: NOT MEASURED: none of the vocabulary appears in these utterances.\n"),
              std::string::npos);
}

}  // namespace
