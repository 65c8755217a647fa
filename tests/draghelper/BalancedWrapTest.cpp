// The balanced wrap over a counting child whose lines are fixed-width words, and over real text.
#include "draghelper/QMBalancedWrap.h"

#include <QFontDatabase>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace murmelo {
namespace {

// `words` words of 10 points with 2 points between them, 20 points a line: a line holds
// floor((w + 2) / 12) words (at least one, which then overflows).
struct CountingText {
    // Number of fixed-width words in the text; thirteen words at 120 points give ten on the first
    // line and three on the second.
    int words;
    // Incremented once for each measurement, so a test can bound how many times the wrap asks the
    // child.
    int* calls;
    std::vector<std::optional<double>>* heights = nullptr;  // the heights proposed
    // Measures like wrapping text: the width proposal sets how many words fit on a line, and any
    // proposed height is recorded but not used.
    QMLayoutSize operator()(const QMProposedSize& p) const {
        ++*calls;
        if (heights) heights->push_back(p.height);
        // With no width the text stays on one line: thirteen words give 13 * 12 - 2 = 154 points
        // wide and 20 high.
        if (!p.width) return {words * 12.0 - 2, 20};
        // At 120 points, floor(122 / 12) = 10 words fit on a line; the max keeps one word per line
        // even when a single word is wider than the proposal.
        const int perLine = std::max(1, static_cast<int>(std::floor((*p.width + 2) / 12)));
        // Rounds up, so thirteen words at ten per line make two lines, or 40 points.
        const int lines = (words + perLine - 1) / perLine;
        // The reported width is the widest line: at 120 that is ten words, or 118 points.
        const int widest = std::min(words, perLine);
        return {widest * 12.0 - 2, lines * 20.0};
    }
};

TEST(BalancedWrap, TwoLinesComeOutEvenAndNarrowerWithinSixteenMeasurements) {
    int calls = 0;
    std::vector<std::optional<double>> heights;
    const QMBalancedWrap::Child text = CountingText{13, &calls, &heights};
    // At width 82, floor(84 / 12) = 7 words fit on a line, which still gives two lines; at 81 only
    // six fit and a third line appears. The narrowest two-line width is therefore 82.
    const auto size = QMBalancedWrap::sizeThatFits({120, 500}, {text});
    // At 120: ten words then three. Balanced: seven and six, 82 wide, still two lines.
    EXPECT_EQ(size.height, 40);
    EXPECT_LT(size.width, 120);
    EXPECT_GE(size.width, 82);
    EXPECT_LE(size.width, 83 + 1);
    EXPECT_LE(calls, 16);
    // The proposal offered 500 points of height, yet every recorded child measurement had none.
    for (const auto& h : heights) EXPECT_FALSE(h) << "the proposal's height is never passed on";
}

// Three words measure 3 * 12 - 2 = 34 points on one line.
TEST(BalancedWrap, OneLineStaysOneLineAtItsNaturalWidthPlusOne) {
    int calls = 0;
    const QMBalancedWrap::Child text = CountingText{3, &calls};
    const auto wide = QMBalancedWrap::sizeThatFits({400, std::nullopt}, {text});
    EXPECT_EQ(wide.height, 20);
    EXPECT_NEAR(wide.width, 34 + 1, 0.01);
    const auto tight = QMBalancedWrap::sizeThatFits({34.5, std::nullopt}, {text});
    EXPECT_EQ(tight.width, 34.5) << "capped at the proposal";
    EXPECT_EQ(tight.height, 20);
}

// The six widths are: none, infinite, 1, 0, negative and NaN. For each one the child is measured
// once with the proposal unchanged, including its height of 77.
TEST(BalancedWrap, ProposalsWithoutAUsableWidthGoStraightToTheChild) {
    const double inf = std::numeric_limits<double>::infinity();
    for (std::optional<double> width : {std::optional<double>(), std::optional<double>(inf), std::optional<double>(1.0),
                                        std::optional<double>(0.0), std::optional<double>(-5.0),
                                        std::optional<double>(std::nan(""))}) {
        int calls = 0;
        const QMBalancedWrap::Child text = [&](const QMProposedSize& p) {
            ++calls;
            EXPECT_EQ(p.height, std::optional<double>(77));
            return QMLayoutSize{321, 45};
        };
        const auto size = QMBalancedWrap::sizeThatFits({width, 77}, {text});
        EXPECT_EQ(size.width, 321);
        EXPECT_EQ(size.height, 45);
        EXPECT_EQ(calls, 1);
    }
}

// The child fits on one line for its first fifteen measurements, but the sixteenth comes back
// three lines tall. The test expects the wrap to return the full-width size from that sixteenth
// call.
TEST(BalancedWrap, ATallerCandidateGivesTheFullSize) {
    int calls = 0;
    // A child that is taller than at full width everywhere below it, except exactly at the bisection's answer.
    const QMBalancedWrap::Child odd = [&](const QMProposedSize& p) {
        ++calls;
        if (*p.width >= 200) return QMLayoutSize{200, 20};
        if (calls <= 15) return QMLayoutSize{*p.width, 20};  // the halvings all fit
        return QMLayoutSize{*p.width, 60};                   // the candidate does not
    };
    const auto size = QMBalancedWrap::sizeThatFits({200, std::nullopt}, {odd});
    EXPECT_EQ(calls, 16);
    EXPECT_EQ(size.width, 200);
    EXPECT_EQ(size.height, 20);
}

// With no children the wrap measures zero by zero and places nothing. With two children only the
// first is measured and placed, at the origin of the given bounds.
TEST(BalancedWrap, NoChildIsZeroAndASecondChildIsIgnored) {
    const auto none = QMBalancedWrap::sizeThatFits({300, 100}, {});
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.height, 0);
    EXPECT_FALSE(QMBalancedWrap::placeSubviews({0, 0, 10, 10}, {}));
    int firstCalls = 0, secondCalls = 0;
    const QMBalancedWrap::Child first = CountingText{13, &firstCalls};
    const QMBalancedWrap::Child second = CountingText{13, &secondCalls};
    QMBalancedWrap::sizeThatFits({120, std::nullopt}, {first, second});
    const auto placed = QMBalancedWrap::placeSubviews({5, 7, 120, 40}, {first, second});
    EXPECT_EQ(secondCalls, 0);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->x, 5);
    EXPECT_EQ(placed->y, 7);
}

// Checks real text in a 13-point system font: the sentence wraps at 300 points, and after
// balancing it is narrower than 300 but no taller.
TEST(BalancedWrap, RealTextKeepsItsLineCountWithShorterLines) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(13);
    const QString sentence = QString::fromUtf8(
        "Murmelo needs to hear you to write what you say, and only while you hold the key down.");
    const auto text = QMBalancedWrap::wrappingText(sentence, font);
    const auto full = text({300, std::nullopt});
    ASSERT_GT(full.height, text({std::nullopt, std::nullopt}).height) << "wraps at 300";
    const auto balanced = QMBalancedWrap::sizeThatFits({300, std::nullopt}, {text});
    EXPECT_LE(balanced.height, full.height);
    EXPECT_LT(balanced.width, 300);
}

}  // namespace
}  // namespace murmelo
