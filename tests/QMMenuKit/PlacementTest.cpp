// The popup's size and place against its anchor: width from the minimum width and the anchor, the
// 420-point caps, the 160-point floor of the room, the 18-point shadow margin, the flip above the
// anchor, the 12-point overhang at every screen edge, and refitting.
#include <gtest/gtest.h>

#include "QMMenuKit/MenuPicker.h"

using namespace murmelo;
using platform::Rect;
namespace P = QMPopupPlacement;

namespace {
const Rect screen{0, 0, 1512, 949};  // visible frame
}

TEST(QMPopupPlacementTest, Width) {
    struct Case {
        double fitWidth, minWidth, anchorWidth, visibleWidth, want;
    };
    const Case cases[] = {
        {100, 220, 120, 1512, 256},   // the minimum width plus the margins
        {100, 500, 120, 1512, 456},   // capped at 420 + 36
        {600, 220, 120, 1512, 600},   // a wider content keeps its width
        {100, 220, 300, 1512, 336},   // a wider anchor widens the popup
        {100, 220, 900, 1512, 456},   // ... up to the cap
        {900, 220, 120, 300, 324},    // never wider than the visible frame + 24
    };
    for (const auto& c : cases) {
        const Rect vis{0, 0, c.visibleWidth, 949};
        const Rect anchor{0, 500, c.anchorWidth, 30};
        EXPECT_DOUBLE_EQ(P::place(anchor, vis, {c.fitWidth, 100}, c.minWidth).width, c.want)
            << c.fitWidth << " " << c.minWidth << " " << c.anchorWidth;
    }
}

TEST(QMPopupPlacementTest, HeightCapsAndSide) {
    struct Case {
        double below, above, fitHeight;
        double wantHeight;
        bool wantBelow;
    };
    const Case cases[] = {
        {100, 100, 900, 196, true},    // tight both ways: the floor of 160 + 36
        {432, 100, 900, 456, true},    // 420 + 36 at most
        {600, 600, 900, 456, true},
        {300, 300, 200, 200, true},    // never taller than the content
        {300, 500, 900, 456, false},   // less room below than above and than needed: above
        {300, 500, 200, 200, true},    // less room below than above, but enough: below
        {12, 900, 120, 120, false},
        {250, 600, 900, 456, false},   // the room caps at 420, the panel is 456: does not fit below
    };
    for (const auto& c : cases) {
        const Rect anchor{100, c.below, 200, 30};
        const Rect vis{0, 0, 1512, c.below + 30 + c.above};
        const Rect f = P::place(anchor, vis, {300, c.fitHeight}, 220);
        EXPECT_DOUBLE_EQ(f.height, c.wantHeight) << c.below << "/" << c.above;
        if (c.wantBelow)
            EXPECT_DOUBLE_EQ(f.y + f.height - 18, anchor.y - 6) << "surface top 6 points under the anchor";
        else
            EXPECT_DOUBLE_EQ(f.y + 18, anchor.y + anchor.height + 6) << "surface bottom 6 points over the anchor";
    }
}

TEST(QMPopupPlacementTest, HorizontalEdges) {
    struct Case {
        double anchorX, want;
    };
    // Panel 256 wide on a 1512-wide visible frame starting at x = 0.
    const Case cases[] = {
        {300, 282},     // the surface's left edge lines up with the anchor
        {0, -12},       // the left overhang is limited to 12
        {-50, -12},
        {1400, 1268},   // 1512 + 12 - 256: the right overhang is limited to 12
        {1600, 1268},
    };
    for (const auto& c : cases) {
        const Rect f = P::place({c.anchorX, 500, 120, 30}, screen, {100, 100}, 220);
        EXPECT_DOUBLE_EQ(f.x, c.want) << c.anchorX;
    }
    // A visible frame that does not start at 0 (a second screen, a Dock on the left).
    const Rect shifted{1512, 0, 800, 600};
    EXPECT_DOUBLE_EQ(P::place({1500, 300, 120, 30}, shifted, {100, 100}, 220).x, 1500);
    EXPECT_DOUBLE_EQ(P::place({1400, 300, 120, 30}, shifted, {100, 100}, 220).x, 1500);
}

TEST(QMPopupPlacementTest, ScreenTooSmallStillGivesAFrameInsideTheOverhang) {
    const Rect tiny{0, 0, 150, 120};
    const Rect f = P::place({10, 60, 100, 20}, tiny, {400, 600}, 220);
    EXPECT_DOUBLE_EQ(f.width, 174) << "visible width + 24";
    EXPECT_DOUBLE_EQ(f.x, -12);
    EXPECT_DOUBLE_EQ(f.height, 196) << "the floor of 160 holds even without room";
    const Rect none = P::place({10, 60, 100, 20}, Rect{}, {400, 600}, 220);
    EXPECT_DOUBLE_EQ(none.width, 24);
    EXPECT_GT(none.height, 0);
}

TEST(QMPopupPlacementTest, RefitKeepsTheTopAndNeverNarrows) {
    const Rect panel{100, 500, 300, 200};  // top at 700
    struct Case {
        double fitW, fitH;
        Rect want;
    };
    const Case cases[] = {
        {250, 400, {100, 300, 300, 400}},   // grows down, keeps its width
        {500, 300, {100, 400, 500, 300}},   // grows wider
        {300, 900, {100, 0 - 18, 300, 718}},  // down to the visible frame's bottom plus 18
        {300, 100, {100, 600, 300, 100}},
    };
    for (const auto& c : cases) {
        const Rect f = P::refit(panel, screen, {c.fitW, c.fitH});
        EXPECT_DOUBLE_EQ(f.x, c.want.x);
        EXPECT_DOUBLE_EQ(f.y, c.want.y) << c.fitW << "x" << c.fitH;
        EXPECT_DOUBLE_EQ(f.width, c.want.width);
        EXPECT_DOUBLE_EQ(f.height, c.want.height);
    }
    const Rect nearRight{1300, 500, 200, 100};
    EXPECT_DOUBLE_EQ(P::refit(nearRight, screen, {400, 100}).x, 1512 + 12 - 400) << "moves left to stay on screen";
}
