// The snapshot judge: the settle run, each rule at its exact threshold, the slide sequence, build and
// forget, the word splitter, odd input, and the self-test with its decoy.
#include "meetings/SnapshotJudge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "app/Battery.h"

namespace murmelo {
namespace {

using V = SnapshotJudge::Verdict;
using D = SnapshotJudge::Decision;
// Pixel count of one thumbnail; every helper builds vectors of exactly this length, since distance
// gives 255 for empty or unequal sizes.
constexpr size_t thumbSize = SnapshotFrame::thumbWidth * SnapshotFrame::thumbHeight;

// Every pixel sits at one level, so uniform(a) against uniform(b) measures |a − b|; for example,
// 10 against 13 gives 3.
std::vector<uint8_t> uniform(uint8_t level) { return std::vector<uint8_t>(thumbSize, level); }

// A thumbnail at mean distance `d` from uniform(100) (d × 576 rounded to a whole sum of levels):
// pixels raised by up to 155 each until the sum is spent.
std::vector<uint8_t> atDistance(double d) {
    auto t = uniform(100);
    // For d = 1.5 the sum is 864, spent as five pixels at 255 (5 × 155 = 775) and one at 189 (the
    // other 89); the rest stay at 100.
    long left = std::lround(d * double(thumbSize));
    for (auto& px : t) {
        if (left <= 0) break;
        // A step of at most 155 keeps 100 + step within uint8_t.
        const long step = std::min(left, 155L);
        px = uint8_t(100 + step);
        left -= step;
    }
    return t;
}

// words(17) is a prefix of words(20), so the two overlap by 17/20, while another stem shares no
// word with the default one.
std::vector<std::string> words(int n, const std::string& stem = "word") {
    std::vector<std::string> w;
    for (int i = 0; i < n; ++i) w.push_back(stem + std::to_string(i));
    return w;
}

// Distance acts as the mean absolute pixel difference, and any empty or size-mismatched pair gets
// 255, the largest value, so it never looks close.
TEST(SnapshotFrame, DistanceAndOverlap) {
    EXPECT_EQ(SnapshotFrame::distance(uniform(7), uniform(7)), 0);
    EXPECT_EQ(SnapshotFrame::distance(uniform(0), uniform(255)), 255);
    EXPECT_EQ(SnapshotFrame::distance(uniform(10), uniform(13)), 3);
    EXPECT_DOUBLE_EQ(SnapshotFrame::distance(atDistance(1.5), uniform(100)), 1.5);
    EXPECT_EQ(SnapshotFrame::distance({}, {}), 255);
    EXPECT_EQ(SnapshotFrame::distance({}, uniform(1)), 255);
    EXPECT_EQ(SnapshotFrame::distance(uniform(1), {}), 255);
    EXPECT_EQ(SnapshotFrame::distance({1, 2, 3}, {1, 2}), 255);
    EXPECT_EQ(SnapshotFrame::distance({1, 2, 3}, {1, 2, 6}), 1);  // odd sizes measure when equal

    // Overlap acts as shared distinct words over all distinct words: {a,b} with {b,c} is 1/3; one
    // empty side gives 0, two empty sides give 1.
    EXPECT_EQ(SnapshotFrame::overlap({}, {}), 1);
    EXPECT_EQ(SnapshotFrame::overlap({"a"}, {}), 0);
    EXPECT_DOUBLE_EQ(SnapshotFrame::overlap({"a", "a", "b"}, {"b", "c", "c"}), 1.0 / 3);  // repeats count once
    EXPECT_EQ(SnapshotFrame::overlap({"x", "y"}, {"y", "x", "x"}), 1);
}

// The rows show lower-casing, splits at punctuation, symbols, any whitespace and bad bytes, and
// single-character pieces such as x, の or é being dropped.
TEST(SnapshotFrame, Words) {
    struct Row {
        std::string in;
        std::vector<std::string> out;
    } rows[] = {
        {"A • Revenue, 2026!", {"revenue", "2026"}},
        {"", {}},
        {"!!! ... ---", {}},
        {"😀 🎉 👍🏽", {}},
        {"会議 の 議事録", {"会議", "議事録"}},                       // a single CJK character is dropped too
        {"ÉTÉ Straße ΣΟΦΊΑ", {"été", "straße", "σοφία"}},           // lower case without a locale
        {"E\u0301t Q3 x", {"e\u0301t", "q3"}},                     // marks stay in the word
        {"e\u0301 x", {}},                                          // one character (a letter and its mark)
        {"re-use re-use", {"re", "use", "re", "use"}},
        {"tab\tnew\nline\u2028sep", {"tab", "new", "line", "sep"}},
        {"\xff\xfe ok", {"ok"}},                                     // bad bytes split like symbols
    };
    for (const auto& r : rows) EXPECT_EQ(SnapshotFrame::wordsFrom(r.in), r.out) << r.in;
}

// The default judge answers unsettled twice, readText on the third still capture, then
// alreadyJudged until the picture moves.
TEST(SnapshotJudge, SettleRunIsReadOncePerStillRun) {
    SnapshotJudge j;
    const V expected[] = {V::unsettled, V::unsettled, V::readText, V::alreadyJudged, V::alreadyJudged};
    for (const auto v : expected) EXPECT_EQ(j.observe(uniform(200)), v);
    // A move starts a new run, read again at its third capture.
    EXPECT_EQ(j.observe(uniform(90)), V::unsettled);
    EXPECT_EQ(j.observe(uniform(90)), V::unsettled);
    EXPECT_EQ(j.observe(uniform(90)), V::readText);
}

TEST(SnapshotJudge, SettleBoundary) {
    // Exactly 1.5 still holds still; a hair more moves.
    SnapshotJudge still;
    // Both steps measure exactly 1.5 (uniform(100) to atDistance(1.5) and back), so the still
    // limit is inclusive.
    still.observe(uniform(100));
    still.observe(atDistance(1.5));
    EXPECT_EQ(still.observe(uniform(100)), V::readText);
    SnapshotJudge moving;
    moving.observe(uniform(100));
    // One more level in the sum makes this step 865/576, just over 1.5, which breaks the run.
    moving.observe(atDistance(1.5 + 1.0 / thumbSize));
    EXPECT_EQ(moving.observe(uniform(100)), V::unsettled);
    // Slow drift, 1 level per capture, never leaves the still run; the run is read once.
    SnapshotJudge drift;
    int reads = 0;
    // Neighbours differ by 1 although the ends differ by 39; the bool adds as 0 or 1.
    for (int level = 0; level < 40; ++level) reads += drift.observe(uniform(uint8_t(level))) == V::readText;
    EXPECT_EQ(reads, 1);
}

TEST(SnapshotJudge, OddThumbnailsNeverSettle) {
    SnapshotJudge j;
    // Empty thumbnails measure 255 against each other, so no run ever starts.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(j.observe({}), V::unsettled);
    SnapshotJudge one(1.5, 0);  // no still comparison needed: read at the second capture
    // Even with no comparison required, the very first capture answers unsettled.
    EXPECT_EQ(one.observe(uniform(1)), V::unsettled);
    EXPECT_EQ(one.observe(uniform(1)), V::readText);
}

TEST(SnapshotJudge, TooFewWords) {
    SnapshotJudge j;
    // The reason names the count and the minimum; the next row's ten copies of one word pass, so
    // entries are counted, not distinct words.
    EXPECT_EQ(j.judge({uniform(1), words(9)}), D::skip("only 9 words, below 10: not a slide"));
    EXPECT_EQ(j.judge({uniform(1), {}}), D::skip("only 0 words, below 10: not a slide"));
    // Repeats count.
    EXPECT_EQ(j.judge({uniform(1), std::vector<std::string>(10, "same")}), D::keep());
    // A minimum of zero or below accepts a frame with no words.
    SnapshotJudge none(1.5, 2, 0);
    EXPECT_EQ(none.judge({uniform(1), {}}), D::keep());
    SnapshotJudge negative(1.5, 2, -3);
    EXPECT_EQ(negative.judge({uniform(1), {}}), D::keep());
}

// The duplicate thresholds, each right at and just past its edge.
TEST(SnapshotJudge, DuplicateBoundaries) {
    // The frame each judge starts out remembering, passed as the constructor's last argument; a
    // fresh judge per row keeps the rows apart.
    const auto kept = SnapshotFrame{uniform(100), words(20)};
    struct Row {
        const char* why;
        SnapshotFrame frame;
        D decision;
    } rows[] = {
        {"distance 6 is no duplicate", {uniform(106), words(20, "other")}, D::keep()},
        {"distance under 6 is", {uniform(105), words(20, "other")}, D::skip("looks the same as snapshot 1")},
        // 17 of the kept frame's 20 words: overlap exactly 0.85.
        {"overlap 0.85 is", {uniform(0), words(17)}, D::skip("same words as snapshot 1")},
        {"overlap under 0.85 is not", {uniform(0), words(16)}, D::keep()},
    };
    for (const auto& r : rows) {
        // Against the rows, 6.0 is a strict picture limit (5 skips, 6 keeps) and 0.85 an inclusive
        // word limit; words(16) at 0.8 is kept because its picture, 100 away, is past the build
        // distance.
        SnapshotJudge j(1.5, 2, 10, 6.0, 0.85, 0.6, 14.0, {kept});
        EXPECT_EQ(j.judge(r.frame), r.decision) << r.why;
    }
    // Exactly 17/20 in floating point is the threshold itself.
    EXPECT_EQ(17.0 / 20.0, 0.85);
}

TEST(SnapshotJudge, BuildBoundaries) {
    // Twelve words at level 100; plus(n, extra) gives the first n of them followed by extra new
    // ones.
    const auto last = SnapshotFrame{uniform(100), words(12)};
    const auto plus = [](int n, int extra) {
        auto w = words(n);
        for (auto& x : words(extra, "new")) w.push_back(x);
        return w;
    };
    struct Row {
        const char* why;
        SnapshotFrame frame;
        D decision;
    } rows[] = {
        {"distance 13 builds", {uniform(113), plus(12, 3)}, D::replaceLast()},
        {"distance 14 is no build", {uniform(114), plus(12, 3)}, D::keep()},
        // 12 of 20: overlap exactly 0.6 counts.
        {"overlap 0.6 builds", {uniform(100), plus(12, 8)}, D::replaceLast()},
        {"overlap under 0.6 is no build", {uniform(110), plus(12, 9)}, D::keep()},
        // Under 0.6 but close: the picture makes it a duplicate instead.
        {"overlap under 0.6 close picture", {uniform(100), plus(12, 9)}, D::skip("looks the same as snapshot 1")},
        {"same words is no build", {uniform(100), plus(12, 0)}, D::skip("looks the same as snapshot 1")},
        {"a word lost is no build", {uniform(110), [] { auto w = words(11); w.push_back("new0"); w.push_back("new1"); return w; }()},
         D::keep()},
        {"repeats are not new words", {uniform(110), [] { auto w = words(12); w.push_back("word0"); return w; }()},
         D::skip("same words as snapshot 1")},
    };
    // The rows show that a build needs every old word, at least one new distinct word, an overlap
    // of at least 0.6 and a distance under 14, and that it wins over a close picture; when both
    // duplicate reasons apply, the picture is named.
    for (const auto& r : rows) {
        SnapshotJudge j(1.5, 2, 10, 6.0, 0.85, 0.6, 14.0, {last});
        EXPECT_EQ(j.judge(r.frame), r.decision) << r.why;
        if (r.decision == D::replaceLast()) {
            ASSERT_EQ(j.kept.size(), 1u);
            EXPECT_EQ(j.kept[0], r.frame) << r.why;
        }
    }
    EXPECT_EQ(12.0 / 20.0, 0.6);
}

// Each text splits into more than ten words of two or more characters, and the two share only the
// words "and" and "by".
const std::string slideA = "Q3 revenue grew 18 percent driven by repeat bookings and partner referrals across all regions";
const std::string slideB = "Hiring plan: two engineers, one designer, a head of partnerships, and a finance lead by January";

// Each frame is judged against every kept one, not only the last, and reasons give a 1-based
// position: A at 201 is 1 level from the first, and B at 20 matches the second by words alone.
TEST(SnapshotJudge, SlidesRevisitAndTheme) {
    SnapshotJudge j;
    EXPECT_EQ(j.judge({uniform(200), SnapshotFrame::wordsFrom(slideA)}), D::keep());
    EXPECT_EQ(j.judge({uniform(90), SnapshotFrame::wordsFrom(slideB)}), D::keep());
    EXPECT_EQ(j.judge({uniform(201), SnapshotFrame::wordsFrom(slideA)}), D::skip("looks the same as snapshot 1"));
    EXPECT_EQ(j.judge({uniform(20), SnapshotFrame::wordsFrom(slideB)}), D::skip("same words as snapshot 2"));
    ASSERT_EQ(j.kept.size(), 2u);
    EXPECT_EQ(j.kept[0].thumb, uniform(200));
    EXPECT_EQ(j.kept[1].thumb, uniform(90));
}

TEST(SnapshotJudge, BuildThenForgetThenKeepAgain) {
    SnapshotJudge j;
    EXPECT_EQ(j.judge({uniform(200), SnapshotFrame::wordsFrom(slideA)}), D::keep());
    // Two added words give an overlap of 15/17, about 0.88, at distance 4: both duplicate limits
    // are met, yet the build is found first and replaces the kept frame.
    const SnapshotFrame built{uniform(196), SnapshotFrame::wordsFrom(slideA + " margin expanded")};
    EXPECT_EQ(j.judge(built), D::replaceLast());
    ASSERT_EQ(j.kept.size(), 1u);
    EXPECT_EQ(j.kept[0], built);
    // Out of range does nothing.
    j.forget(-1);
    j.forget(1);
    EXPECT_EQ(j.kept.size(), 1u);
    EXPECT_EQ(j.judge(built), D::skip("looks the same as snapshot 1"));
    j.forget(0);
    EXPECT_TRUE(j.kept.empty());
    EXPECT_EQ(j.judge(built), D::keep());
}

TEST(SnapshotJudge, ForgetKeepsOrderOfTheRest) {
    SnapshotJudge j;
    for (uint8_t level : {10, 60, 110, 160})
        ASSERT_EQ(j.judge({uniform(level), words(12, "s" + std::to_string(level))}), D::keep());
    j.forget(1);
    ASSERT_EQ(j.kept.size(), 3u);
    // Removing level 60 moved 110 to index 1, so the frame at 111 below is reported as snapshot 2.
    EXPECT_EQ(j.kept[1].thumb, uniform(110));
    // Positions are counted in the new list.
    EXPECT_EQ(j.judge({uniform(111), words(12, "x")}), D::skip("looks the same as snapshot 2"));
}

// Captures stdout through gtest's internal hooks; std::cout is flushed so buffered output reaches
// the capture before it is read.
std::string captured(bool (*run)(), bool& ok) {
    testing::internal::CaptureStdout();
    ok = run();
    std::cout.flush();
    return testing::internal::GetCapturedStdout();
}

const char* passLine = "PASS snapshots: settle, text, duplicate, revisit, build and forget rules (inert control can fail)\n";

TEST(SnapshotJudgeSelftest, PassesAlone) {
    bool ok = false;
    EXPECT_EQ(captured(&SnapshotJudge::selftest, ok), passLine);
    EXPECT_TRUE(ok);
}

TEST(SnapshotJudgeSelftest, ADuplicateTestThatNeverSkipsFails) {
    // faults() is static and shared by every judge; it is reset right after the run, before any
    // expectation, so the switch cannot reach later tests.
    SnapshotJudge::faults().duplicatesNeverSkip = true;
    bool ok = true;
    const auto out = captured(&SnapshotJudge::selftest, ok);
    SnapshotJudge::faults() = {};
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("FAIL snapshots/revisit-skipped: flipping back to slide A filed it again\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("FAIL snapshots/count-2: expected 2 kept, have 4\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("PASS "), std::string::npos) << out;
}

TEST(SnapshotJudgeSelftest, BatteryRowEightyEight) {
    // Row 88 of the battery must name this judge and run the same selftest; the loop returns at
    // the first match, so the failure below fires only when no row has that number.
    for (const auto& row : batteryRows()) {
        if (row.number != 88) continue;
        EXPECT_EQ(row.name, "SnapshotJudge");
        testing::internal::CaptureStdout();
        const bool ok = row.run();
        std::cout.flush();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), passLine);
        EXPECT_TRUE(ok);
        return;
    }
    ADD_FAILURE() << "no battery row 88";
}

}  // namespace
}  // namespace murmelo
