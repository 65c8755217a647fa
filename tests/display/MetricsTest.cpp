// Sizes, positions, styles and the compact pill's measurements.
#include <gtest/gtest.h>

#include "display/CompactMetrics.h"
#include "display/HUDPosition.h"
#include "display/HUDSize.h"
#include "display/HUDStyle.h"
#include "display/PillColor.h"

using namespace murmelo;

// Each size maps to a lower-case raw text, a title, a panel size and a font size, and each has a
// detail text.
TEST(HUDSizeTest, PanelsAndFontsPerSize) {
    struct Row {
        HUDSize size;
        const char* raw;
        const char* title;
        Size panel;
        double font;
    };
    const Row rows[] = {
        {HUDSize::small, "small", "Small", {380, 62}, 13},
        {HUDSize::medium, "medium", "Medium", {520, 78}, 15},
        {HUDSize::large, "large", "Large", {680, 96}, 18},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.raw);
        EXPECT_EQ(rawValue(r.size), r.raw);
        EXPECT_EQ(title(r.size), r.title);
        EXPECT_EQ(panel(r.size), r.panel);
        EXPECT_EQ(fontSize(r.size), r.font);
        EXPECT_FALSE(detail(r.size).empty());
    }
    // Parsing is case sensitive, so the title text is rejected.
    EXPECT_FALSE(hudSizeFromRaw("Medium"));  // raw texts are lower case
}

// The stored raw value and the shown title are spelled differently.
TEST(HUDPositionTest, CentreIsStoredBritishAndTitledAmerican) {
    EXPECT_EQ(rawValue(HUDPosition::centre), "centre");
    EXPECT_EQ(title(HUDPosition::centre), "Center");
}

// The frame runs from y 40 to 900 with y growing upward. Bottom puts the panel 10 above the
// frame's bottom (50), top puts its top edge 24 below the frame's top (900 − 24 − 78 = 798), and
// centre gives 40 + (860 − 78) / 2 = 431. x is (1440 − 520) / 2 = 460, and a 2000 wide panel gives
// −280.
TEST(HUDPositionTest, OriginsInAVisibleFrameAreNeitherRoundedNorClamped) {
    const Rect frame{0, 40, 1440, 860};
    struct Row {
        HUDPosition pos;
        Size size;
        Point want;
    };
    const Row rows[] = {
        {HUDPosition::bottom, {520, 78}, {460, 50}},
        {HUDPosition::top, {520, 78}, {460, 798}},
        {HUDPosition::centre, {520, 78}, {460, 431}},
        {HUDPosition::bottom, {135, 36}, {652.5, 50}},   // a half point stays
        {HUDPosition::top, {2000, 1000}, {-280, -124}},  // larger than the frame: not clamped
    };
    for (const Row& r : rows) {
        const Point o = origin(r.pos, r.size, frame);
        EXPECT_DOUBLE_EQ(o.x, r.want.x) << rawValue(r.pos);
        EXPECT_DOUBLE_EQ(o.y, r.want.y) << rawValue(r.pos);
    }
}

TEST(CompactMetricsTest, MeasurementsPerSize) {
    struct Row {
        HUDSize size;
        double height, button;
        int bars;
        double barWidth, barGap, font, inset, gutter, wave, ribbon, rest, message;
    };
    // The small row fits the derived widths: inset (30 − 22) / 2 = 4, gutter 30 × 0.28 ≈ 8, wave 9
    // × 2 + 8 × 2 = 34, ribbon 34 + 2 × 22 + 2 × 4 + 2 × 8 = 102, rest 34 + 30 = 64, and message
    // 11 × 460 / 12 ≈ 421.7, rounded to 422.
    const Row rows[] = {
        {HUDSize::small, 30, 22, 9, 2, 2, 11, 4, 8, 34, 102, 64, 422},
        {HUDSize::medium, 36, 26, 11, 2.5, 2.5, 12, 5, 10, 52.5, 134.5, 88.5, 460},
        {HUDSize::large, 42, 30, 15, 3, 3, 13, 6, 12, 87, 183, 129, 498},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(rawValue(r.size));
        const CompactMetrics m = compact(r.size);
        EXPECT_EQ(m.height, r.height);
        EXPECT_EQ(m.button, r.button);
        EXPECT_EQ(m.bars, r.bars);
        EXPECT_EQ(m.barWidth, r.barWidth);
        EXPECT_EQ(m.barGap, r.barGap);
        EXPECT_EQ(m.fontSize, r.font);
        EXPECT_EQ(m.inset(), r.inset);
        EXPECT_EQ(m.gutter(), r.gutter);
        EXPECT_DOUBLE_EQ(m.waveWidth(), r.wave);
        EXPECT_DOUBLE_EQ(m.ribbonWidth(), r.ribbon);
        EXPECT_DOUBLE_EQ(m.restWidth(), r.rest);
        EXPECT_EQ(m.maxMessageWidth(), r.message);
    }
}

TEST(CompactMetricsTest, DerivedRoundingGoesHalfAwayFromZero) {
    // Fields follow the row order: height, button, bars, barWidth, barGap, fontSize.
    CompactMetrics m{25, 20, 3, 1, 1, 6};
    EXPECT_EQ(m.gutter(), 7);             // 25 x 0.28 = 7.0
    m.fontSize = 0.75;                    // 0.75 x 460 / 12 = 28.75
    EXPECT_EQ(m.maxMessageWidth(), 29);
    m.height = 30.5;                      // a half: 31, not the even 30
    EXPECT_EQ(m.restWidth(), m.waveWidth() + 31);
    // 32.5 rounds up to 33 as well, so neither half goes to the even neighbour.
    m.height = 32.5;
    EXPECT_EQ(m.restWidth(), m.waveWidth() + 33);
}

// Only the caption is not compact, and raw parsing rejects the capitalised title.
TEST(HUDStyleTest, TitlesAndCompactness) {
    EXPECT_EQ(title(HUDStyle::caption), "Caption");
    EXPECT_EQ(title(HUDStyle::ribbon), "Ribbon");
    EXPECT_EQ(title(HUDStyle::orb), "Orb");
    EXPECT_FALSE(isCompact(HUDStyle::caption));
    EXPECT_TRUE(isCompact(HUDStyle::ribbon));
    EXPECT_TRUE(isCompact(HUDStyle::orb));
    EXPECT_EQ(detail(HUDStyle::orb), "A small glowing dot that breathes with your voice.");
    EXPECT_FALSE(hudStyleFromRaw("Ribbon"));
}

// Only some colours have a fixed hex; midnight and custom return none.
TEST(PillColorTest, TitlesAndNamedColours) {
    EXPECT_EQ(title(PillColor::calvaneNavy), "Calvane navy");
    EXPECT_EQ(title(PillColor::deepNavy), "Deep navy");
    EXPECT_EQ(namedHex(PillColor::graphite), "#2A2B2E");
    EXPECT_EQ(namedHex(PillColor::deepNavy), "#131A38");
    EXPECT_FALSE(namedHex(PillColor::midnight));
    EXPECT_FALSE(namedHex(PillColor::custom));
}
