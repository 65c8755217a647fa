// The status menu's palette: the contrast table both appearances must hold, the colour arithmetic,
// and a self-test that fails when an accent is too light.
#include "app/MenuInk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace murmelo {
namespace {

// Rounds to two decimals, so 6.2049 becomes 6.20 before the table comparison.
double round2(double v) { return std::round(v * 100) / 100; }

// Checks nine of the pairs by value in both appearances, 18 of the 22, plus the names at the
// first, third and last positions.
TEST(MenuInk, PairsHoldTheirRatiosToTwoDecimals) {
    // name prefix -> {light, dark}
    const std::vector<std::tuple<std::string, double, double>> table = {
        {"accent on the menu", 6.20, 6.65},
        {"caption on the menu", 6.03, 6.59},
        {"accent on a hovered row", 5.10, 4.90},
        {"caption on a hovered row", 5.63, 5.31},
        {"accent on the band", 5.56, 7.34},
        {"caption on the band", 5.81, 7.03},
        {"accent on a hovered strip verb", 4.60, 5.43},
        {"caption on a cap", 5.57, 4.91},
        {"caption on a quiet cap", 5.81, 5.67},
    };
    std::map<std::string, double> got;
    const auto pairs = MenuInk::pairs();
    ASSERT_EQ(pairs.size(), 22u);
    // Pairs are keyed by their full name with the appearance suffix.
    for (const auto& p : pairs) got[p.what] = p.ratio;
    for (const auto& [name, light, dark] : table) {
        // Only the light name is asserted present; a missing dark name reads as 0 through the
        // map's operator[] and fails the comparison below.
        ASSERT_TRUE(got.count(name + " (light)")) << name;
        EXPECT_DOUBLE_EQ(round2(got[name + " (light)"]), light) << name;
        EXPECT_DOUBLE_EQ(round2(got[name + " (dark)"]), dark) << name;
    }
    EXPECT_EQ(pairs.front().what, "accent on the menu (light)");
    EXPECT_EQ(pairs.back().what, "caption on a quiet cap (dark)");
    EXPECT_EQ(pairs[2].what, "label on the menu (light)");
}

// Opaque ink blends to itself, fully transparent ink gives the ground made opaque, and contrast is
// symmetric, 1 for equal colours and 21 for black against white.
TEST(MenuInk, BlendAndContrastEdges) {
    const QMColor red{1, 0, 0, 1}, ground{0.2, 0.4, 0.6, 0.3};
    EXPECT_EQ(MenuInk::blend(red, ground), red);
    EXPECT_EQ(MenuInk::blend(red.withOpacity(0), ground), (QMColor{0.2, 0.4, 0.6, 1}));
    EXPECT_DOUBLE_EQ(MenuInk::contrast(ground, ground), 1.0);
    EXPECT_NEAR(MenuInk::contrast({0, 0, 0, 1}, {1, 1, 1, 1}), 21.0, 1e-9);
    EXPECT_NEAR(MenuInk::contrast({1, 1, 1, 1}, {0, 0, 0, 1}), 21.0, 1e-9);
    // The ground's own alpha is not used.
    EXPECT_DOUBLE_EQ(MenuInk::contrast({0, 0, 0, 1}, {1, 1, 1, 0.1}), MenuInk::contrast({0, 0, 0, 1}, {1, 1, 1, 1}));
}

TEST(MenuInk, ResolveTakesTheVariantOfTheAppearance) {
    EXPECT_EQ(MenuInk::resolve(MenuInk::caption(), true), (QMColor{1, 1, 1, 0.62}));
    EXPECT_EQ(MenuInk::resolve(MenuInk::caption(), false), (QMColor{0, 0, 0, 0.62}));
    EXPECT_EQ(MenuInk::resolve(MenuInk::accent(), true), MenuInk::accentDark());
    EXPECT_EQ(MenuInk::resolve(MenuInk::hoverFill(), false), MenuInk::accentLight().withOpacity(0.13));
}

// The report has one line per pair, a control line, and ends in the summary with no trailing
// newline.
TEST(MenuInk, SelftestPassesWithTheControlLineAndSummary) {
    const auto r = MenuInk::selftest();
    EXPECT_TRUE(r.ok) << r.report;
    EXPECT_NE(r.report.find("  ok   accent on the menu (light): 6.20:1\n"), std::string::npos) << r.report;
    EXPECT_NE(r.report.find("\n  control: stock blue #007AFF reads 3.69:1 on a light menu, so this check can fail\n"),
              std::string::npos);
    const std::string last = "selftest-menu-contrast: 22 pairs clear AA in both appearances";
    EXPECT_EQ(r.report.substr(r.report.size() - last.size()), last);
    EXPECT_NE(r.report.back(), '\n');
}

// Swapping in the control colour as the light accent makes that pair fail at the control's own
// 3.69:1, and the summary turns to FAILED.
TEST(MenuInk, ALightStockBlueAccentFailsTheSelftest) {
    auto palette = MenuInk::Palette::current();
    palette.accentLight = {0, 0.478, 1.0, 1};
    const auto r = MenuInk::selftest(palette);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.report.find("  FAIL accent on the menu (light): 3.69:1"), std::string::npos) << r.report;
    EXPECT_EQ(r.report.substr(r.report.rfind('\n') + 1), "selftest-menu-contrast: FAILED, see the lines above");
}

// Turning the light ground black lets the control colour pass, and the self-test treats a passing
// control as a failure of its own.
TEST(MenuInk, AControlThatPassesFailsTheSelftest) {
    // On a dark ground the stock blue would pass, so the control must report it and fail.
    auto palette = MenuInk::Palette::current();
    palette.lightGround = {0, 0, 0, 1};
    const auto r = MenuInk::selftest(palette);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.report.find("FAIL control: stock blue #007AFF measured"), std::string::npos) << r.report;
}

}  // namespace
}  // namespace murmelo
