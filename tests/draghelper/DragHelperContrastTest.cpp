// The accent guard of the drag helper: WCAG contrast against the helper's own ground, and the blend
// toward white or near-black that brings a host accent to 3:1.
#include "draghelper/QMDragHelperContrast.h"
#include "platform/Color.h"
#include "platform/System.h"

#include <gtest/gtest.h>

#include <cmath>

namespace murmelo {
namespace {

namespace C = QMDragHelperContrast;
using platform::Color;

class DragHelperContrast : public testing::Test {
protected:
    void TearDown() override {
        C::blendFraction() = C::standardBlendFraction;
        platform::System::setDarkAppearance(false);
        platform::SystemColors::reset();
    }
};

TEST_F(DragHelperContrast, GroundsAreTheHelpersOwn) {
    EXPECT_EQ(C::ground(true).srgb(true), (platform::SRGB{0.118, 0.118, 0.125, 1}));
    EXPECT_EQ(C::ground(false).srgb(false), (platform::SRGB{0.973, 0.973, 0.976, 1}));
}

TEST_F(DragHelperContrast, RatioIsOneForItselfTwentyOneForWhiteOnBlackAndSymmetric) {
    const Color white = Color::white(1), black = Color::white(0), teal = Color::sRGB(0.1, 0.6, 0.55);
    EXPECT_DOUBLE_EQ(C::ratio(teal, teal), 1);
    EXPECT_NEAR(C::ratio(white, black), 21, 1e-9);
    EXPECT_DOUBLE_EQ(C::ratio(teal, black), C::ratio(black, teal));
    EXPECT_DOUBLE_EQ(C::ratio(white, teal), C::ratio(teal, white));
    // The 0.04045 threshold: a component at it is on the linear side, just above on the curve.
    EXPECT_DOUBLE_EQ(C::luminance(Color::white(0.04045)), 0.04045 / 12.92);
    EXPECT_NEAR(C::luminance(Color::white(0.5)), std::pow((0.5 + 0.055) / 1.055, 2.4), 1e-12);
    // Alpha is ignored.
    EXPECT_DOUBLE_EQ(C::luminance(Color::sRGB(0.3, 0.4, 0.5, 0)), C::luminance(Color::sRGB(0.3, 0.4, 0.5)));
}

TEST_F(DragHelperContrast, AnAccentThatFallsShortIsBlendedUntilItReachesThreeToOne) {
    struct Row {
        const char* name;
        Color accent;
        bool dark;
    };
    for (const Row& r : {Row{"navy on dark", Color::sRGB(0.1, 0.1, 0.3), true},
                         Row{"pale yellow on light", Color::sRGB(1.0, 0.96, 0.62), false},
                         Row{"black on dark", Color::white(0), true}, Row{"white on light", Color::white(1), false}}) {
        EXPECT_LT(C::ratio(r.accent, C::ground(r.dark)), 3) << r.name;
        const Color after = C::legibleNS(r.accent, r.dark);
        EXPECT_GE(C::ratio(after, C::ground(r.dark)), 3) << r.name;
        EXPECT_EQ(after, C::legible(r.accent, r.dark)) << r.name;
        // Blended toward the target: lighter on dark, darker on light.
        if (r.dark) EXPECT_GT(C::luminance(after), C::luminance(r.accent)) << r.name;
        else EXPECT_LT(C::luminance(after), C::luminance(r.accent)) << r.name;
    }
    // Navy on dark: the fractions 0.08, 0.16 and 0.24 each start from the previous result.
    double v = 0.1;
    for (double f : {0.08, 0.16, 0.24}) v = (1 - f) * v + f;
    const auto navy = C::legibleNS(Color::sRGB(0.1, 0.1, 0.3), true).srgb(true);
    EXPECT_NEAR(navy->r, v, 1e-12);
}

TEST_F(DragHelperContrast, AnAccentThatContrastsEnoughComesBackInItsSRGBForm) {
    const Color sky = Color::sRGB(0.49, 0.77, 1.0), blue = Color::sRGB(0.04, 0.37, 0.75);
    EXPECT_EQ(C::legibleNS(sky, true), sky);
    EXPECT_EQ(C::legibleNS(blue, false), blue);
    // A colour with two variants comes back as the sRGB colour of the appearance asked for.
    const Color both = Color::dynamic(blue, sky);
    EXPECT_EQ(C::legibleNS(both, true), sky);
    EXPECT_EQ(C::legibleNS(both, false), blue);
    // A named accent resolves through its recorded value.
    const Color accent = C::legibleNS(Color::controlAccent(), false);
    EXPECT_EQ(accent.kind(), Color::Kind::srgb);
    EXPECT_EQ(accent.srgb(false), platform::SystemColors::value(Color::Named::controlAccent, false));
}

TEST_F(DragHelperContrast, AColourExactlyAtTheMinimumIsNotBlended) {
    for (bool dark : {true, false}) {
        const Color edge = dark ? Color::sRGB(0.35, 0.3, 0.25) : Color::sRGB(0.5, 0.45, 0.6);
        const double exact = C::ratio(edge, C::ground(dark));
        EXPECT_EQ(C::legibleNS(edge, dark, exact), edge);
        EXPECT_NE(C::legibleNS(edge, dark, std::nextafter(exact, 100.0)), edge);
    }
}

TEST_F(DragHelperContrast, APatternColourCountsAsBlackAndIsNeverConverted) {
    const Color pattern = Color::pattern("stripes");
    EXPECT_EQ(C::luminance(pattern), 0);
    EXPECT_EQ(C::legibleNS(pattern, false), pattern);
    // On dark it falls short but no blend can be made: it comes back as it was, after 13 tries.
    int asked = 0;
    C::blendFraction() = [&asked](int k) {
        ++asked;
        return C::standardBlendFraction(k);
    };
    EXPECT_EQ(C::legibleNS(pattern, true), pattern);
    EXPECT_EQ(asked, 13);
}

TEST_F(DragHelperContrast, TheMinimumBoundsTheLoopBothWays) {
    const Color navy = Color::sRGB(0.1, 0.1, 0.3);
    EXPECT_EQ(C::legibleNS(navy, true, 0), navy);
    // 25:1 is beyond white on the dark ground: 13 blends, the last one held at all of the target.
    std::vector<double> fractions;
    C::blendFraction() = [&fractions](int k) {
        fractions.push_back(C::standardBlendFraction(k));
        return fractions.back();
    };
    EXPECT_EQ(C::legibleNS(navy, true, 25), Color::white(1));
    ASSERT_EQ(fractions.size(), 13u);
    EXPECT_DOUBLE_EQ(fractions.front(), 0.08);
    EXPECT_DOUBLE_EQ(fractions[11], 0.96);
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    EXPECT_EQ(C::legibleNS(navy, false, 25), Color::white(0.09));
}

TEST_F(DragHelperContrast, ComponentsOutsideTheUnitRangeAreHeldInIt) {
    const Color wild = Color::sRGB(1.7, -0.4, NAN, 0);
    EXPECT_EQ(wild.srgb(false), (platform::SRGB{1, 0, 0, 0}));
    const double r = C::ratio(wild, C::ground(true));
    EXPECT_GE(r, 1);
    EXPECT_LE(r, 21);
    EXPECT_GE(C::ratio(C::legibleNS(wild, true), C::ground(true)), 3);
}

TEST_F(DragHelperContrast, AGuardWhoseFractionNeverGrowsLeavesTheNavyUnreadable) {
    C::blendFraction() = [](int) { return 0.0; };
    const Color navy = Color::sRGB(0.1, 0.1, 0.3);
    EXPECT_LT(C::ratio(C::legibleNS(navy, true), C::ground(true)), 3);
}

}  // namespace
}  // namespace murmelo
