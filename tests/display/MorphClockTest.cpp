// Pill morphs (progress, frames, fades, opening and closing) and the undo clock on the virtual clock.
#include <gtest/gtest.h>

#include <cmath>

#include "display/PillMorph.h"
#include "display/UndoClock.h"
#include "platform/Clock.h"
#include "platform/System.h"
#include "tests/display/CaptureOut.h"

using namespace murmelo;

namespace {
// Both rects share centre x 151 and height 30; the target is 160 wider, so a morph between them
// grows out on both sides.
const Rect pill{100, 10, 102, 30}, target{20, 10, 262, 30};
}

// Glide lasts 0.2 s, and 0.875 at its midpoint fits 1 − 0.5³; bloom lasts 0.34 s, overshoots to
// about 1.018 near 0.22 s, and reads exactly 1 from its end on. Times before 0 read 0.
TEST(PillMorphTest, ProgressAtItsTimeBoundaries) {
    struct Row {
        PillMorph::Feel feel;
        double t;
        double want;
        double tolerance;
    };
    const Row rows[] = {
        {PillMorph::Feel::glide, -1, 0, 0},
        {PillMorph::Feel::glide, 0, 0, 0},
        {PillMorph::Feel::glide, 0.1, 0.875, 1e-12},
        {PillMorph::Feel::glide, 0.2, 1, 0},
        {PillMorph::Feel::glide, 5, 1, 0},
        {PillMorph::Feel::bloom, 0, 0, 0},
        {PillMorph::Feel::bloom, 0.22, 1.018, 0.003},  // the overshoot
        {PillMorph::Feel::bloom, 0.3399, 1, 0.003},
        {PillMorph::Feel::bloom, 0.34, 1, 0},           // cut to exactly 1
        {PillMorph::Feel::bloom, 9, 1, 0},
    };
    for (const Row& r : rows) {
        const PillMorph m(pill, target, r.feel);
        EXPECT_NEAR(m.progress(r.t), r.want, r.tolerance) << (r.feel == PillMorph::Feel::bloom ? "bloom " : "glide ") << r.t;
    }
    EXPECT_EQ(PillMorph::duration(PillMorph::Feel::bloom), 0.34);
    EXPECT_EQ(PillMorph::duration(PillMorph::Feel::glide), 0.2);
}

TEST(PillMorphTest, FramesStartAndEndExactlyAndNeverCollapse) {
    for (auto feel : {PillMorph::Feel::bloom, PillMorph::Feel::glide}) {
        const PillMorph m(pill, target, feel);
        EXPECT_TRUE(sameRect(m.frame(0), pill));
        EXPECT_TRUE(sameRect(m.frame(PillMorph::duration(feel)), target));
        const Rect half = m.frame(0.1);
        EXPECT_LT(half.x, pill.x);
        EXPECT_GT(half.width, pill.width);
    }
    // A 1 by 1 target is floored at 8 wide and 4 tall at the end of the morph.
    const PillMorph tiny({0, 0, 50, 20}, {0, 0, 1, 1}, PillMorph::Feel::glide);
    const Rect end = tiny.frame(1);
    EXPECT_EQ(end.width, 8);
    EXPECT_EQ(end.height, 4);
}

TEST(PillMorphTest, FadesDuringAMorph) {
    struct Row {
        double t, words, undo, buttons;
    };
    // Buttons fade out over the first 0.09 s. The words then fade in, at 0.125 at 0.09 s, 0.4375
    // at 0.14 s and full by 0.23 s. The undo control comes last, half at 0.23 s and full at 0.32
    // s.
    const Row rows[] = {
        {0, 0, 0, 1}, {0.07, 0, 0, 1 - 0.07 / 0.09}, {0.09, 0.125, 0, 0}, {0.14, 0.4375, 0, 0},
        {0.23, 1, 0.5, 0}, {0.32, 1, 1, 0}, {1, 1, 1, 0},
    };
    for (const Row& r : rows) {
        EXPECT_NEAR(PillMorph::wordsAlpha(r.t), r.words, 1e-12) << r.t;
        EXPECT_NEAR(PillMorph::undoAlpha(r.t), r.undo, 1e-12) << r.t;
        EXPECT_NEAR(PillMorph::buttonsAlpha(r.t), r.buttons, 1e-12) << r.t;
    }
}

TEST(PillMorphTest, OpeningAndClosing) {
    // Opening starts at 86% width, 92% height and 25% alpha around the same centre, and is
    // complete by 0.14 s.
    auto [f0, a0] = PillMorph::open(pill, 0);
    EXPECT_NEAR(f0.width, 102 * 0.86, 1e-9);
    EXPECT_NEAR(f0.height, 30 * 0.92, 1e-9);
    EXPECT_NEAR(midX(f0), midX(pill), 1e-9);
    EXPECT_NEAR(a0, 0.25, 1e-12);
    auto [f1, a1] = PillMorph::open(pill, 0.14);
    EXPECT_TRUE(sameRect(f1, pill));
    EXPECT_EQ(a1, 1);

    auto [c0, b0] = PillMorph::close(pill, 0, true);
    EXPECT_TRUE(sameRect(c0, pill));
    EXPECT_EQ(b0, 1);
    auto [c1, b1] = PillMorph::close(pill, 0.16 * 0.55, true);
    EXPECT_NEAR(b1, 1, 1e-12);  // still opaque at 55 %
    auto [c2, b2] = PillMorph::close(pill, 0.16, true);
    EXPECT_NEAR(b2, 0, 1e-12);
    EXPECT_NEAR(c2.height, 5, 1e-12);
    EXPECT_NEAR(c2.width, 34, 1e-12);
    // 25 is the pill's 30 height less the line's 5.
    EXPECT_NEAR(c2.y, pill.y + 25 * 0.18, 1e-12);  // settles near the bottom edge (y up)
    // Without the bottom flag, the line closes onto the pill's vertical middle.
    auto [c3, b3] = PillMorph::close(pill, 0.16, false);
    EXPECT_NEAR(midY(c3), midY(pill), 1e-12);
    // A pill narrower than 34 keeps its width.
    auto [c4, b4] = PillMorph::close({0, 0, 20, 30}, 0.16, true);
    EXPECT_NEAR(c4.width, 20, 1e-12);
}

TEST(PillMorphTest, ReduceMotionForbidsAnimation) {
    EXPECT_TRUE(PillMorph::allowed());
    // Reduce motion is a global switch, so it is set back before the test ends.
    platform::System::setReduceMotion(true);
    EXPECT_FALSE(PillMorph::allowed());
    platform::System::setReduceMotion(false);
}

TEST(PillMorphTest, SelftestCatchesBrokenSpringsAndClosings) {
    std::string out = test::captureOut([] { EXPECT_TRUE(PillMorph::selftest()); });
    EXPECT_EQ(out, "PASS pill-morph: every move starts and ends exactly on the pill, bloom settles within 6%, closing leaves nothing\n");
    struct Row {
        const char* name;
        MorphRules rules;
        const char* reason;
    };
    MorphRules loose, stiff, fat, tall;
    loose.damping = 8;
    stiff.damping = 40;
    fat.closeHeight = 12;
    tall.closeHeight = 40;
    // Each broken rule set must fail with its own reason: damping 8 jumps at the end, damping 40
    // loses the overshoot, and closing lines of 12 or 40 break the closing checks.
    const Row rows[] = {
        {"loose spring", loose, "bloom jumps at the end"},
        {"no overshoot", stiff, "bloom overshoot 1.00"},
        {"fat line", fat, "closing leaves something behind"},
        {"a line taller than the pill", tall, "closing leaves the pill's own ground"},
    };
    for (const Row& r : rows) {
        bool ok = true;
        out = test::captureOut([&] { ok = PillMorph::selftest(r.rules); });
        EXPECT_FALSE(ok) << r.name;
        EXPECT_EQ(out.rfind("FAIL pill-morph: ", 0), 0u) << r.name;
        EXPECT_NE(out.find(r.reason), std::string::npos) << r.name << ": " << out;
    }
}

// The controller ticks the clock with the seconds between its ticks; here the ticks come from the
// virtual clock.
class UndoClockOnVirtualTime : public testing::Test {
protected:
    // Monotonic time then moves only by advance, and tick passes the measured difference to the
    // clock, as the controller passes the seconds between its ticks.
    void SetUp() override { platform::Clock::useVirtual(); }
    void tick(UndoClock& c, double seconds, bool held) {
        const double before = platform::Clock::monotonic();
        platform::Clock::advance(seconds);
        c.advance(platform::Clock::monotonic() - before, held);
    }
};

// A 6 s clock in ticks of 1/60: 60 parked ticks and 60 within the wander count, 600 held ticks
// cost nothing, and 240 released ticks make 360 running ticks, 6 s in all.
TEST_F(UndoClockOnVirtualTime, HeldParkedAndReleased) {
    UndoClock c(6);
    const Rect notice{0, 0, 100, 30};
    // The pointer rests on the notice when it appears: parked, the clock runs.
    for (int i = 0; i < 60; ++i) tick(c, 1.0 / 60, c.reading({50, 10}, notice));
    EXPECT_NEAR(c.fraction(), 1.0 / 6, 1e-6);
    EXPECT_FALSE(c.held);
    // A wander of 3 points or less stays parked.
    for (int i = 0; i < 60; ++i) tick(c, 1.0 / 60, c.reading({53, 10}, notice));
    EXPECT_NEAR(c.fraction(), 2.0 / 6, 1e-6);
    // Moving further holds it, for as long as the pointer stays.
    for (int i = 0; i < 600; ++i) tick(c, 1.0 / 60, c.reading({53.5, 12.1}, notice));
    EXPECT_NEAR(c.fraction(), 2.0 / 6, 1e-6);
    EXPECT_TRUE(c.held);
    // Leaving releases it; it runs out on time.
    for (int i = 0; i < 239; ++i) tick(c, 1.0 / 60, c.reading({400, 400}, notice));
    EXPECT_FALSE(c.done());
    tick(c, 1.0 / 60, c.reading({400, 400}, notice));
    EXPECT_NEAR(c.used, 6, 1e-6);
    // Done on its last tick, although 360 summed sixtieths fall a hair short of 6.
    EXPECT_TRUE(c.done());
    EXPECT_EQ(c.fraction(), 1);
}

TEST(UndoClockTest, RunsOutOnItsLastTickWhateverTheTickLength) {
    struct Row {
        double total;
        double tick;
        int ticks;  // whole ticks that make the total
    };
    for (const Row& r : {Row{6, 1.0 / 60, 360}, Row{6, 1.0 / 120, 720}, Row{6, 0.1, 60}, Row{1, 1.0 / 3, 3},
                         Row{6, 0.7, 9}}) {
        SCOPED_TRACE(std::to_string(r.total) + " s in ticks of " + std::to_string(r.tick));
        UndoClock c(r.total);
        // The 1e-9 slack keeps a quotient such as 6 / 0.1 from rounding up to 61; 6 / 0.7 ≈ 8.57
        // needs 9 ticks, and the last one overshoots.
        const int needed = static_cast<int>(std::ceil(r.total / r.tick - 1e-9));
        ASSERT_EQ(needed, r.ticks);
        for (int i = 1; i < needed; ++i) c.advance(r.tick, false);
        EXPECT_FALSE(c.done());
        EXPECT_LT(c.fraction(), 1);
        c.advance(r.tick, false);
        EXPECT_TRUE(c.done());
        EXPECT_EQ(c.fraction(), 1);
    }
}

TEST(UndoClockTest, SelftestCatchesTheClockThatRunsOutATickLate) {
    // faults() is shared state, so it is reset right after the selftest and before any assertion.
    UndoClock::faults().exactCompare = true;
    bool ok = true;
    const std::string out = test::captureOut([&] { ok = UndoClock::selftest(); });
    UndoClock::faults() = {};
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("FAIL undo-clock: not done on its last tick"), std::string::npos) << out;
}

TEST(UndoClockTest, EdgesOfTheClock) {
    // A zero-length clock is done at once; negative time adds nothing; the notice includes its
    // corner (0, 0) but not its right edge at x 100.
    UndoClock zero(0);
    EXPECT_EQ(zero.fraction(), 1);
    EXPECT_TRUE(zero.done());
    UndoClock c(6);
    c.advance(-5, false);  // time never runs backward
    EXPECT_EQ(c.used, 0);
    // The pointer was outside at first, then came in: it holds from the first reading inside.
    EXPECT_FALSE(c.reading({-1, -1}, {0, 0, 100, 30}));
    EXPECT_TRUE(c.reading({0, 0}, {0, 0, 100, 30}));
    EXPECT_FALSE(c.reading({100, 10}, {0, 0, 100, 30}));  // the right edge is outside
}

TEST(UndoClockTest, SelftestCatchesTheOldHoldRuleAndABadFeed) {
    std::string out = test::captureOut([] { EXPECT_TRUE(UndoClock::selftest()); });
    EXPECT_EQ(out, "PASS undo-clock: runs out on time, stops under a pointer that came to it, ignores a parked one; the bars follow the voice\n");
    struct Row {
        const char* name;
        UndoRules rules;
        const char* reason;
    };
    // Each change of rule must make the selftest fail with its reason: holding for a parked
    // pointer, a 20-point park radius, and a feed cap of 20.
    UndoRules parkedHolds, bigRadius, wideFeed;
    parkedHolds.ignoreParked = false;
    bigRadius.parkRadius = 20;
    wideFeed.feedCap = 20;
    const Row rows[] = {
        {"parked pointer holds", parkedHolds, "decoy: a parked pointer holds it forever"},
        {"too wide a park", bigRadius, "a parked pointer that moved does not hold"},
        {"uncapped feed", wideFeed, "the feed kept the wrong levels"},
    };
    for (const Row& r : rows) {
        bool ok = true;
        out = test::captureOut([&] { ok = UndoClock::selftest(r.rules); });
        EXPECT_FALSE(ok) << r.name;
        EXPECT_NE(out.find(r.reason), std::string::npos) << r.name << ": " << out;
    }
}
