// The nine anchor spots: origins at two sizes with and without a raised Dock, the nearest spot on the
// thirds' boundaries, the stored spot and compact style, and the self-test's decoy.
#include <gtest/gtest.h>

#include "core/Prefs.h"
#include "display/HUDAnchor.h"
#include "display/HUDPosition.h"
#include "platform/Defaults.h"
#include "tests/display/CaptureOut.h"

using namespace murmelo;

// allCases lists the spots row by row from the top, so index i must equal row * 3 + column and
// anchorAt must invert both; for example, index 5 is row 1, column 2, which is right.
TEST(HUDAnchorTest, RowsColumnsAndPositions) {
    const auto all = allCases<HUDAnchor>();
    ASSERT_EQ(all.size(), 9u);
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(row(all[i]) * 3 + column(all[i]), static_cast<int>(i));
        EXPECT_EQ(anchorAt(row(all[i]), column(all[i])), all[i]);
    }
    EXPECT_EQ(anchorFor(HUDPosition::bottom), HUDAnchor::bottom);
    EXPECT_EQ(anchorFor(HUDPosition::top), HUDAnchor::top);
    EXPECT_EQ(anchorFor(HUDPosition::centre), HUDAnchor::centre);
    // Raw parsing is exact: the capitalized word is refused, as is the empty one, and both give an
    // empty result.
    EXPECT_FALSE(hudAnchorFromRaw("Bottom"));
    EXPECT_FALSE(hudAnchorFromRaw(""));
}

TEST(HUDAnchorTest, OriginsOfEverySpotAtTwoSizesDockOrNot) {
    // Y grows upward here, so the top row has the largest y. The Dock frame starts at y 70 and
    // still ends at 944, so the top row does not move while the other rows rise by the Dock.
    const Rect noDock{0, 0, 1512, 944}, dock{0, 70, 1512, 874};
    struct Row {
        HUDAnchor spot;
        Size size;
        Point noDockOrigin, dockOrigin;
    };
    // Worked for 520 x 78: centre x is (1512 - 520) / 2 = 496 and right x is 1512 - 520 - 24 =
    // 968. Middle y is (944 - 78) / 2 = 433, or 70 + (874 - 78) / 2 = 468 with the Dock. The top y
    // is 944 - 78 - 24 = 842. Bottom-middle sits 10 up instead of the 24-point margin.
    const Row rows[] = {
        {HUDAnchor::topLeft, {520, 78}, {24, 842}, {24, 842}},
        {HUDAnchor::top, {520, 78}, {496, 842}, {496, 842}},
        {HUDAnchor::topRight, {520, 78}, {968, 842}, {968, 842}},
        {HUDAnchor::left, {520, 78}, {24, 433}, {24, 468}},
        {HUDAnchor::centre, {520, 78}, {496, 433}, {496, 468}},
        {HUDAnchor::right, {520, 78}, {968, 433}, {968, 468}},
        {HUDAnchor::bottomLeft, {520, 78}, {24, 24}, {24, 94}},
        {HUDAnchor::bottom, {520, 78}, {496, 10}, {496, 80}},
        {HUDAnchor::bottomRight, {520, 78}, {968, 24}, {968, 94}},
        // 135 x 35: the halves round away from zero (688.5 -> 689, 454.5 -> 455, 489.5 -> 490).
        {HUDAnchor::topLeft, {135, 35}, {24, 885}, {24, 885}},
        {HUDAnchor::top, {135, 35}, {689, 885}, {689, 885}},
        {HUDAnchor::topRight, {135, 35}, {1353, 885}, {1353, 885}},
        {HUDAnchor::left, {135, 35}, {24, 455}, {24, 490}},
        {HUDAnchor::centre, {135, 35}, {689, 455}, {689, 490}},
        {HUDAnchor::right, {135, 35}, {1353, 455}, {1353, 490}},
        {HUDAnchor::bottomLeft, {135, 35}, {24, 24}, {24, 94}},
        {HUDAnchor::bottom, {135, 35}, {689, 10}, {689, 80}},
        {HUDAnchor::bottomRight, {135, 35}, {1353, 24}, {1353, 94}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(rawValue(r.spot) + " " + std::to_string(r.size.width));
        // Each spot is checked against both frames at once, and the trace names the spot and width
        // of any row that fails.
        const Point a = origin(r.spot, r.size, noDock), b = origin(r.spot, r.size, dock);
        EXPECT_EQ(a.x, r.noDockOrigin.x);
        EXPECT_EQ(a.y, r.noDockOrigin.y);
        EXPECT_EQ(b.x, r.dockOrigin.x);
        EXPECT_EQ(b.y, r.dockOrigin.y);
    }
    // Not clamped: a panel wider than the frame stands partly outside it.
    EXPECT_EQ(origin(HUDAnchor::right, {2000, 50}, noDock).x, -512);
    // Halves below zero round away from zero too.
    EXPECT_EQ(origin(HUDAnchor::top, {3, 10}, {-10, 0, 0, 100}).x, -12);
}

TEST(HUDAnchorTest, NearestOnTheThirdsBoundaries) {
    // A point exactly on a vertical line falls into the column to its right (504 gives centre,
    // 1008 gives right). A point exactly on a horizontal line falls into the row below it. Points
    // far outside the frame clamp to the nearest corner.
    const Rect f{0, 0, 1512, 944};  // thirds at x 504 and 1008, y 314.67 and 629.33
    struct Row {
        Point p;
        HUDAnchor want;
    };
    const Row rows[] = {
        {{503.9, 500}, HUDAnchor::left},          {{504, 500}, HUDAnchor::centre},
        {{1007.9, 500}, HUDAnchor::centre},       {{1008, 500}, HUDAnchor::right},
        {{100, 944 - 944.0 / 3}, HUDAnchor::left},  // on the upper line: middle row
        {{100, 944 - 944.0 / 3 + 0.01}, HUDAnchor::topLeft},
        {{100, 944.0 / 3}, HUDAnchor::bottomLeft},  // on the lower line: bottom row
        {{100, 944.0 / 3 + 0.01}, HUDAnchor::left},
        {{-500, 5000}, HUDAnchor::topLeft},       {{5000, -5000}, HUDAnchor::bottomRight},
        {{100, 900}, HUDAnchor::topLeft},
    };
    // The last check puts the frame at x 1512 and the point at frame x + 504. It lands on the
    // centre column, which shows that nearest measures from the frame's own origin.
    for (const Row& r : rows)
        EXPECT_EQ(HUDAnchors::nearest(r.p, f), r.want) << r.p.x << "," << r.p.y;
    // A frame that does not start at zero.
    EXPECT_EQ(HUDAnchors::nearest({1512 + 504, 500}, {1512, 0, 1512, 944}), HUDAnchor::centre);
}

TEST(HUDAnchorTest, StoredSpotAndCompactStyle) {
    // These two reads expect fresh defaults: bottom for the spot and ribbon for the compact style.
    EXPECT_EQ(Prefs::hudAnchor(), HUDAnchor::bottom);
    EXPECT_EQ(Prefs::hudCompactStyle(), HUDStyle::ribbon);
    // An unknown raw word is written straight into the store, bypassing setHudAnchor.
    platform::Defaults::standard().setString(Prefs::Key::hudAnchor, "Bottom");
    Prefs::setHudPosition(HUDPosition::top);
    // The word is written again because setHudPosition may itself write the anchor key. Rewriting
    // it leaves an unknown word beside a stored position of top.
    platform::Defaults::standard().setString(Prefs::Key::hudAnchor, "Bottom");
    EXPECT_EQ(Prefs::hudAnchor(), HUDAnchor::top);  // an unknown word follows the position
    Prefs::setHudAnchor(HUDAnchor::bottomRight);
    EXPECT_EQ(Prefs::hudAnchor(), HUDAnchor::bottomRight);
    Prefs::setHudPosition(HUDPosition::centre);      // choosing a position brings the panel back to its spot
    EXPECT_EQ(Prefs::hudAnchor(), HUDAnchor::centre);
    // Orb is stored, then caption is offered. The read that follows shows that caption is not kept
    // and orb stays.
    Prefs::setHudCompactStyle(HUDStyle::orb);
    Prefs::setHudCompactStyle(HUDStyle::caption);
    EXPECT_EQ(Prefs::hudCompactStyle(), HUDStyle::orb);
}

TEST(HUDAnchorTest, SelftestPassesAndCatchesTheOldLiftAndABadMargin) {
    // The default rules must pass and print exactly one PASS line.
    std::string out = test::captureOut([] { EXPECT_TRUE(HUDAnchors::selftest()); });
    EXPECT_EQ(out, "PASS hud-anchor: 9 spots round-trip at two sizes, on screen, default unchanged; bottom-middle sits in "
                   "Zidor Flow's spot (10pt up, centered, Dock or not)\n");
    // Each rule set breaks one check. A bottom-middle inset of 120 fails the bottom-middle
    // placement. A margin of 600 makes topLeft read back as another spot. A margin of -30 pushes
    // topLeft off screen. Each must return false and print its own FAIL line.
    AnchorRules lifted, wide, outside;
    lifted.bottomMiddleInset = 120;
    wide.margin = 600;
    outside.margin = -30;
    bool ok = true;
    out = test::captureOut([&] { ok = HUDAnchors::selftest(lifted); });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("FAIL hud-anchor: bottom-middle sits 120pt up, not in Zidor Flow's spot\n"), std::string::npos) << out;
    out = test::captureOut([&] { ok = HUDAnchors::selftest(wide); });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("FAIL hud-anchor: topLeft at 380pt reads back as bottom\n"), std::string::npos) << out;
    out = test::captureOut([&] { ok = HUDAnchors::selftest(outside); });
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("FAIL hud-anchor: topLeft puts the panel off screen\n"), std::string::npos) << out;
}
