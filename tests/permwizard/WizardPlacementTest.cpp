// The wizard's place beside System Settings: the four cases that decide it and its edges.
#include "permwizard/QMWizardPlacement.h"

#include <gtest/gtest.h>

#include <cmath>

namespace murmelo {
namespace {

using platform::Rect;
namespace P = QMWizardPlacement;

// Each row's numbers follow from a 16-point gap and a matched top edge, with y growing upward. For
// "room on the left", x = 700 − 580 − 16 = 104 and y = 200 + 700 − 460 = 440. For "only the
// right", the left spot would start below 0, so x = 700 + 16 = 716.
TEST(WizardPlacement, LeftThenRightElseStay) {
    const Rect visible{0, 0, 1800, 1100};
    struct Case {
        const char* label;
        Rect wizard, settings;
        std::optional<Rect> want;
    };
    // The later rows cover the edges. A System Settings top of 1200 is clamped to the usable top
    // of 1100, giving 1100 − 460 = 640. A too-tall wizard is pinned to y 0. Settings at 596 puts
    // the wizard exactly at 0. A shared edge, an empty wizard or a negative size gives no
    // placement.
    const Case cases[] = {
        {"room on the left", {600, 300, 580, 460}, {700, 200, 700, 700}, Rect{104, 440, 580, 460}},
        {"only the right", {100, 300, 580, 460}, {0, 200, 700, 700}, Rect{716, 440, 580, 460}},
        {"no overlap", {0, 0, 580, 460}, {1000, 0, 700, 700}, std::nullopt},
        {"no room either side", {600, 300, 580, 460}, {300, 0, 1300, 900}, std::nullopt},
        {"System Settings above the usable top", {600, 300, 580, 460}, {700, 500, 700, 700}, Rect{104, 640, 580, 460}},
        {"a wizard taller than the area", {600, 300, 580, 1400}, {700, 200, 700, 700}, Rect{104, 0, 580, 1400}},
        {"touching edges do not overlap", {0, 0, 700, 460}, {700, 0, 700, 700}, std::nullopt},
        {"a wizard of zero size", {800, 300, 0, 0}, {700, 200, 700, 700}, std::nullopt},
        {"a negative settings size", {800, 300, 580, 460}, {700, 200, -700, 700}, std::nullopt},
        {"exactly at the left edge", {600, 300, 580, 460}, {596, 200, 700, 700}, Rect{0, 440, 580, 460}},
    };
    for (const auto& c : cases) {
        const auto got = P::sideBySide(c.wizard, c.settings, visible);
        // ASSERT rather than EXPECT, because the field checks below dereference both optionals.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.label;
        // Rows that expect no placement have nothing further to compare.
        if (!got) continue;
        EXPECT_EQ(got->x, c.want->x) << c.label;
        EXPECT_EQ(got->y, c.want->y) << c.label;
        EXPECT_EQ(got->width, c.want->width) << c.label;
        EXPECT_EQ(got->height, c.want->height) << c.label;
    }
}

TEST(WizardPlacement, AnAreaSmallerThanTheWizardFitsNeitherSide) {
    // A 500 × 400 area cannot hold a 580 × 460 wizard on either side of System Settings.
    EXPECT_FALSE(P::sideBySide({100, 100, 580, 460}, {50, 50, 700, 700}, {0, 0, 500, 400}));
    // With the gap argument set to 0, the left spot is 700 − 580 = 120. The three-argument calls
    // above therefore leave 16 points.
    const auto gapless = P::sideBySide({600, 300, 580, 460}, {700, 200, 700, 700}, {0, 0, 1800, 1100}, 0);
    ASSERT_TRUE(gapless);
    EXPECT_EQ(gapless->x, 120);
}

}  // namespace
}  // namespace murmelo
