// The reconnect window's readable colours: the label on a coloured button and the greys of secondary
// text, each at 4.5:1 or better, in either appearance.
#include "reconnect/QMReconnectContrast.h"
#include "platform/System.h"

#include <gtest/gtest.h>

namespace C = murmelo::QMReconnectContrast;
using platform::Color;

namespace {

class ReconnectContrast : public testing::Test {
protected:
    void TearDown() override {
        C::labelCandidates() = C::standardLabelCandidates;
        platform::System::setDarkAppearance(false);
    }
    const Color white = Color::white(1), black = Color::white(0);
    const Color gold = Color::sRGB(0.79, 0.64, 0.29), navy = Color::sRGB(0.12, 0.15, 0.33);
};

TEST_F(ReconnectContrast, LuminanceFollowsTheSRGBCurve) {
    EXPECT_DOUBLE_EQ(*C::luminance(black), 0);
    EXPECT_DOUBLE_EQ(*C::luminance(white), 1);
    // 0.04 is on the straight part of the curve, 0.5 on the power part.
    EXPECT_NEAR(*C::luminance(Color::white(0.04)), 0.04 / 12.92, 1e-12);
    EXPECT_NEAR(*C::luminance(Color::white(0.5)), 0.2140411, 1e-6);
    EXPECT_NEAR(*C::luminance(Color::sRGB(1, 0, 0)), 0.2126, 1e-12);
    EXPECT_EQ(C::luminance(Color::pattern("stripes")), std::nullopt);
    EXPECT_DOUBLE_EQ(C::ratio(1, 0), 21);
    EXPECT_DOUBLE_EQ(C::ratio(0, 1), 21);
}

TEST_F(ReconnectContrast, LabelsPreferWhiteThenInkThenBlack) {
    struct Case {
        const char* name;
        Color fill;
        Color expected;
    };
    const Case cases[] = {
        {"gold", gold, C::ink()},
        {"navy", navy, white},
        {"mid grey", Color::white(0.48), black},
        {"black", black, white},
        {"white", white, C::ink()},
        {"pattern (unreadable)", Color::pattern("stripes"), white},
    };
    for (const auto& c : cases) EXPECT_EQ(C::label(c.fill), c.expected) << c.name;
    // The two the gold and the mid grey skipped really fall short.
    EXPECT_LT(C::ratio(1, *C::luminance(gold)), 4.5);
    EXPECT_LT(C::ratio(1, *C::luminance(Color::white(0.48))), 4.5);
    EXPECT_LT(C::ratio(*C::luminance(C::ink()), *C::luminance(Color::white(0.48))), 4.5);
    EXPECT_EQ(C::achieved(Color::pattern("stripes")), 0);
}

TEST_F(ReconnectContrast, EveryGreyGetsALabelAtFourAndAHalf) {
    for (int i = 0; i <= 100; ++i) {
        const Color grey = Color::white(i / 100.0);
        EXPECT_GE(C::achieved(grey), 4.5) << i;
        // achieved() measures the label label() gives.
        const double measured = C::ratio(*C::luminance(grey), *C::luminance(C::label(grey)));
        EXPECT_DOUBLE_EQ(C::achieved(grey), measured) << i;
    }
    EXPECT_DOUBLE_EQ(C::achieved(black), 21);
}

TEST_F(ReconnectContrast, SecondaryGreysReadOnEveryGround) {
    ASSERT_EQ(C::grounds().size(), 3u);
    EXPECT_EQ(C::grounds()[0], std::make_pair(false, 0.98));
    EXPECT_EQ(C::grounds()[1], std::make_pair(false, 0.925));
    EXPECT_EQ(C::grounds()[2], std::make_pair(true, 0.16));
    for (const auto& [dark, level] : C::grounds())
        EXPECT_GE(C::ratio(*C::luminance(Color::white(C::secondaryWhite(dark))), *C::luminance(Color::white(level))), 4.5)
            << level;
    // The system's old secondary grey does not.
    EXPECT_LT(C::ratio(*C::luminance(Color::white(126.0 / 255.0)), *C::luminance(Color::white(0.98))), 4.5);
}

TEST_F(ReconnectContrast, ALightDarkColourIsReadInTheAppearanceAsked) {
    const Color both = Color::dynamic(gold, navy);
    EXPECT_EQ(C::resolved(both, false), gold);
    EXPECT_EQ(C::resolved(both, true), navy);
    EXPECT_EQ(C::label(both, false), C::ink());
    EXPECT_EQ(C::label(both, true), white);
    EXPECT_GE(C::achieved(both, false), 4.5);
    EXPECT_GE(C::achieved(both, true), 4.5);
    // With no appearance named, the one in force decides.
    EXPECT_EQ(C::label(both), C::ink());
    platform::System::setDarkAppearance(true);
    EXPECT_EQ(C::resolved(both), navy);
    EXPECT_EQ(C::label(both), white);
    // A colour without an sRGB form comes back as it is.
    const Color pattern = Color::pattern("stripes");
    EXPECT_EQ(C::resolved(pattern, true), pattern);
    EXPECT_EQ(C::resolved(pattern), pattern);
}

TEST_F(ReconnectContrast, TheLabelRuleRunsThroughItsSeam) {
    C::labelCandidates() = [] { return std::vector<Color>{Color::white(0), C::ink()}; };
    EXPECT_EQ(C::label(gold), Color::white(0));
    EXPECT_EQ(C::label(navy), white);  // white still comes first
}

}  // namespace
