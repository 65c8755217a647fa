// The colour stand-in: sRGB colours held in range, two-variant and named colours resolved per
// appearance, pattern colours without an sRGB form, and blending.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/Color.h"
#include "platform/System.h"

namespace platform {
namespace {

// Appearance and colour overrides are process-wide, so each test puts them back to light mode and
// the default values.
class ColorStandIn : public testing::Test {
protected:
    void TearDown() override {
        SystemColors::reset();
        System::setDarkAppearance(false);
    }
};

TEST_F(ColorStandIn, SRGBComponentsAreHeldInTheUnitRange) {
    struct Row {
        double r, g, b, a;
        SRGB expected;
    };
    const Row rows[] = {
        {0.2, 0.4, 0.6, 1, {0.2, 0.4, 0.6, 1}},
        {1.5, -0.2, 0.5, 2, {1, 0, 0.5, 1}},
        {NAN, 0.5, NAN, NAN, {0, 0.5, 0, 0}},
        {0.3, 0.3, 0.3, 0, {0.3, 0.3, 0.3, 0}},
    };
    // Every component is clamped to 0 through 1, and NaN becomes 0: the third row maps NaN, 0.5,
    // NaN, NaN to 0, 0.5, 0, 0.
    for (const Row& row : rows) EXPECT_EQ(Color::sRGB(row.r, row.g, row.b, row.a).srgb(false), row.expected);
}

TEST_F(ColorStandIn, VariantsAndNamedColoursResolvePerAppearance) {
    const Color both = Color::dynamic(Color::white(0.9), Color::white(0.1));
    EXPECT_EQ(both.srgb(false), Color::white(0.9).srgb(false));
    EXPECT_EQ(both.srgb(true), Color::white(0.1).srgb(true));
    EXPECT_EQ(Color::label().srgb(false), (SRGB{0, 0, 0, 0.85}));
    EXPECT_EQ(Color::label().srgb(true), (SRGB{1, 1, 1, 0.85}));
    EXPECT_EQ(Color::controlAccent().srgb(false), (SRGB{0, 122.0 / 255, 1, 1}));
    EXPECT_EQ(Color::controlAccent().srgb(true), (SRGB{10.0 / 255, 132.0 / 255, 1, 1}));
    // Overrides only the dark variant of controlAccent; the light variant keeps its default.
    SystemColors::setValue(Color::Named::controlAccent, true, {0.9, 0.2, 0.3, 1});
    EXPECT_EQ(Color::controlAccent().srgb(true), (SRGB{0.9, 0.2, 0.3, 1}));
    EXPECT_EQ(Color::controlAccent().srgb(false), (SRGB{0, 122.0 / 255, 1, 1}));
    // The sRGB form follows the appearance in force.
    System::setDarkAppearance(true);
    // usingSRGB takes the dark or light variant from the system appearance currently set, not from
    // an argument.
    EXPECT_EQ(both.usingSRGB(), Color::white(0.1));
    System::setDarkAppearance(false);
    EXPECT_EQ(both.usingSRGB(), Color::white(0.9));
}

TEST_F(ColorStandIn, APatternHasNoSRGBFormAndCannotBeBlended) {
    const Color stripes = Color::pattern("stripes");
    // A pattern has no sRGB value in either appearance. Blending with it on either side gives no
    // colour.
    EXPECT_FALSE(stripes.srgb(false));
    EXPECT_FALSE(stripes.srgb(true));
    EXPECT_FALSE(stripes.usingSRGB());
    EXPECT_FALSE(stripes.blended(0.5, Color::white(1)));
    EXPECT_FALSE(Color::white(0).blended(0.5, stripes));
    // Patterns compare equal by their name.
    EXPECT_EQ(stripes, Color::pattern("stripes"));
    EXPECT_FALSE(stripes == Color::pattern("dots"));
}

TEST_F(ColorStandIn, BlendingMovesEveryComponentAndHoldsTheFractionInRange) {
    const Color from = Color::sRGB(0.2, 0.4, 0.6, 1), to = Color::sRGB(1, 0, 0.6, 0);
    struct Row {
        double fraction;
        SRGB expected;
    };
    // Blending is linear per component. At 0.25: r = 0.2 + 0.25·0.8 = 0.4, g = 0.4 − 0.25·0.4 =
    // 0.3, a = 1 − 0.25 = 0.75. Fractions are clamped, so 1.04 acts as 1 and −1 as 0.
    for (const Row& row : {Row{0, {0.2, 0.4, 0.6, 1}}, Row{0.25, {0.4, 0.3, 0.6, 0.75}}, Row{1, {1, 0, 0.6, 0}},
                           Row{1.04, {1, 0, 0.6, 0}}, Row{-1, {0.2, 0.4, 0.6, 1}}}) {
        const auto mixed = from.blended(row.fraction, to);
        ASSERT_TRUE(mixed) << row.fraction;
        const auto c = mixed->srgb(false);
        EXPECT_NEAR(c->r, row.expected.r, 1e-12) << row.fraction;
        EXPECT_NEAR(c->g, row.expected.g, 1e-12) << row.fraction;
        EXPECT_NEAR(c->b, row.expected.b, 1e-12) << row.fraction;
        EXPECT_NEAR(c->a, row.expected.a, 1e-12) << row.fraction;
    }
}

}  // namespace
}  // namespace platform
