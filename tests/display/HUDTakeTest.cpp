// A take as the session drives the display: show, words, levels, finishing, rest and the linger
// before the hide, in the caption and both pills; the deferred hide under the pointer; late timers
// after a newer show or after the controller is gone; placement; the undo countdown.
#include "tests/display/HUDFixture.h"

#include <QLabel>

#include "display/CaptionView.h"
#include "display/CompactHUDView.h"
#include "display/HUDAnchor.h"
#include "display/LevelMeter.h"
#include "display/UndoClock.h"
#include "display/UndoLineView.h"
#include "platform/RunLoop.h"

using namespace murmelo;
using murmelo::test::HUDTest;
using Mode = CompactHUDView::Mode;

namespace {
// Time moves only when a test calls this, so every linger, morph and countdown below is stepped by
// hand, and timers fire as the clock passes them.
void advance(double s) { platform::Clock::advance(s); }

// The session's sequence for one take, up to the hide after the delivery.
void take(HUD& hud) {
    // Live is set before show and cleared before finishing, so a pill sees a live take while words
    // and levels arrive; the last level, 0.7, is what the caption's meter should still hold once
    // the take ends.
    hud.setLive(true);
    hud.show();
    hud.updatePartial("Let's move");
    hud.update(0.4f);
    hud.update("Let's move the board memo");
    hud.update(0.7f);
    hud.setLive(false);
    hud.finishing("Let's move the board memo to Thursday.");
    hud.rest();
    hud.restThenHide();
}
}  // namespace

// The linger is checked on both sides of about 0.3 s: still visible at 0.29 s, then after 0.02 s
// more and the 0.2 s closing morph, hidden in every style.
TEST_F(HUDTest, AWholeTakeEndsHiddenAfterTheLingerInEveryStyle) {
    for (HUDStyle style : {HUDStyle::caption, HUDStyle::ribbon, HUDStyle::orb}) {
        SCOPED_TRACE(rawValue(style));
        Prefs::setHudStyle(style);
        HUD hud;
        take(hud);
        ASSERT_TRUE(hud.panel);
        EXPECT_TRUE(hud.panel->visible());
        // Only compact styles have a compact view; the caption is checked through its final text
        // and last level instead.
        if (hud.compact) {
            EXPECT_EQ(hud.compact->mode().kind, Mode::Kind::finishing);
            EXPECT_TRUE(hud.compact->resting());  // rest() settled it
        } else {
            EXPECT_EQ(hud.fullText, "Let's move the board memo to Thursday.");
            EXPECT_NEAR(hud.meter->level(), 0.7, 1e-6);
        }
        advance(0.29);
        EXPECT_TRUE(hud.panel->visible());
        advance(0.02);
        advance(0.2);  // the pill's closing morph
        EXPECT_FALSE(hud.panel->visible());
        if (hud.compact) {
            EXPECT_FALSE(hud.compact->closing());
        }
    }
}

// Only caption and ribbon run here; with the pointer over the panel, the hide waits until the
// pointer leaves or about thirty seconds have passed.
TEST_F(HUDTest, APointerOverThePanelHoldsTheHideUntilItLeavesOrThirtySeconds) {
    for (HUDStyle style : {HUDStyle::caption, HUDStyle::ribbon}) {
        SCOPED_TRACE(rawValue(style));
        Prefs::setHudStyle(style);
        HUD hud;
        take(hud);
        // The pointer moves in after the opening morph, and the 0.4 s that follows outlasts the
        // linger, so the hide is deferred rather than done.
        advance(0.2);  // let the opening morph end
        platform::Pointer::moveTo(centre(hud.panel->frame()));
        advance(0.4);
        EXPECT_TRUE(hud.pendingHide);
        advance(5);
        EXPECT_TRUE(hud.panel->visible());
        platform::Pointer::moveTo({5, 5});
        // Once the pointer leaves, the deferred hide completes within 0.45 s plus the 0.2 s
        // closing morph.
        advance(0.45 + 0.2);
        EXPECT_FALSE(hud.panel->visible());
        EXPECT_FALSE(hud.pendingHide);

        take(hud);
        advance(0.2);
        platform::Pointer::moveTo(centre(hud.panel->frame()));
        advance(0.4);
        // The pointer stays put: the panel is still up 29.4 s after the move and gone 1.5 s later,
        // so the hold gives up at about thirty seconds.
        advance(29);
        EXPECT_TRUE(hud.panel->visible());
        advance(1.5);
        EXPECT_FALSE(hud.panel->visible());
        // The pointer goes back off the panel so the next style's run starts without it.
        platform::Pointer::moveTo({5, 5});
    }
}

TEST_F(HUDTest, ANewerShowWinsOverLateHides) {
    HUD hud;
    take(hud);
    advance(0.1);
    // This show comes inside the 0.3 s linger, so the timer that restThenHide started must not
    // hide the new take.
    hud.show();  // a new take inside the linger
    advance(1);
    EXPECT_TRUE(hud.panel->visible());

    // A deferred hide started for the old take ends at its next tick without hiding the new one.
    platform::Pointer::moveTo(centre(hud.panel->frame()));
    // With the pointer over the panel, hide() is deferred and polls instead of hiding.
    hud.hide();
    EXPECT_TRUE(hud.pendingHide);
    // The generation is read here so the next show can be seen to raise it.
    const uint64_t gen = hud.generation;
    advance(0.5);
    EXPECT_TRUE(hud.pendingHide);  // same take, pointer still there: the poll goes on
    platform::Pointer::moveTo({5, 5});
    // The new show both raises the generation and ends the pending poll, so the late tick finds
    // nothing to hide.
    hud.show();
    EXPECT_GT(hud.generation, gen);
    EXPECT_FALSE(hud.pendingHide);  // show() ends it
    advance(1);
    EXPECT_TRUE(hud.panel->visible());
}

TEST_F(HUDTest, TimersAfterTheControllerIsGoneDoNothing) {
    // Timers are counted before the controller exists, so any timer it leaves scheduled after it
    // is gone shows up as a higher count.
    const size_t before = platform::RunLoop::main().scheduledTimerCount();
    {
        Prefs::setHudStyle(HUDStyle::ribbon);
        HUD hud;
        take(hud);
        platform::Pointer::moveTo(centre(hud.panel->frame()));
        // The undo action fails the test if any late timer reaches it after the HUD has left
        // scope.
        hud.showCanceled([] { FAIL() << "a gone display ran Undo"; });
    }
    advance(10);  // the linger, the countdown and the pill's clock find nothing to act on
    EXPECT_LE(platform::RunLoop::main().scheduledTimerCount(), before);
}

// While a draft is open, both the immediate hide and the rest-then-hide are held off; once
// endDraft runs, the next hide acts at once.
TEST_F(HUDTest, DraftsKeepTheDisplayUp) {
    HUD hud;
    hud.show();
    hud.beginDraft(nullptr);
    hud.hide();
    hud.restThenHide();
    advance(1);
    EXPECT_TRUE(hud.panel->visible());
    hud.endDraft();
    hud.hide();
    EXPECT_FALSE(hud.panel->visible());
}

// The caption shows a hint as given and falls back to the listening text when the words are empty.
TEST_F(HUDTest, WordsHintsAndFinishingByForm) {
    HUD hud;
    hud.show();
    hud.updateHint("a hint");
    EXPECT_EQ(hud.label->text().toStdString(), "a hint");
    hud.update("");
    EXPECT_EQ(hud.label->text().toStdString(), "Listening…");

    // The pill ignores partial words and the finishing text; only its mode changes.
    Prefs::setHudStyle(HUDStyle::ribbon);
    HUD pill;
    pill.setLive(true);
    pill.show();
    pill.updatePartial("ignored by the pill");
    EXPECT_EQ(pill.compact->mode().kind, Mode::Kind::listening);
    pill.update("Now a message");
    EXPECT_EQ(pill.compact->mode(), Mode::message("Now a message"));
    pill.finishing("not shown");
    EXPECT_EQ(pill.compact->mode(), Mode::finishing());
}

// A second show with unchanged settings keeps the panel but resets the words and the meter. A
// changed preference makes show build a new panel, and turning off the meter or forced live words
// leaves that part out.
TEST_F(HUDTest, ShowTwiceDoesNotRebuildButSettingsDo) {
    HUD hud;
    hud.show();
    HUDPanel* first = hud.panel;
    hud.update("words");
    hud.update(0.5f);
    hud.show();
    EXPECT_EQ(hud.panel, first);
    EXPECT_EQ(hud.label->text().toStdString(), "Listening…");
    EXPECT_EQ(hud.meter->level(), 0);
    Prefs::setHudShowsMeter(false);
    hud.show();
    EXPECT_NE(hud.panel, first);
    EXPECT_FALSE(hud.meter);
    LiveWords::setForced(false);
    hud.show();
    EXPECT_FALSE(hud.label);
}

TEST_F(HUDTest, PlacementOffscreenWithoutAScreenAndAtTheSpot) {
    {
        // offscreen is static, so it is cleared before the block ends to keep later blocks and
        // tests unaffected.
        HUD::offscreen = true;
        HUD hud;
        hud.show();
        EXPECT_DOUBLE_EQ(hud.panel->frame().x, -30000);
        EXPECT_DOUBLE_EQ(hud.panel->frame().y, -30000);
        EXPECT_DOUBLE_EQ(hud.panel->alpha(), 0);
        HUD::offscreen = false;
    }
    {
        HUD hud;
        const Rect V = platform::Screens::main()->visibleFrame;
        // Before show, pillFrame is the 120 by 30 pill at the anchor. After show, the panel takes
        // the medium caption's 520 by 78 size at the same anchor, and pillFrame then matches the
        // panel's frame.
        const Point o = origin(Prefs::hudAnchor(), {120, 30}, V);
        const Rect pf = hud.pillFrame();
        EXPECT_EQ(pf.width, 120);
        EXPECT_EQ(pf.height, 30);
        EXPECT_DOUBLE_EQ(pf.x, o.x);
        hud.show();
        const Point at = origin(Prefs::hudAnchor(), {520, 78}, V);
        EXPECT_DOUBLE_EQ(hud.panel->frame().x, at.x);
        EXPECT_DOUBLE_EQ(hud.panel->frame().y, at.y);
        EXPECT_TRUE(sameRect(hud.pillFrame(), hud.panel->frame()));
        // The panel is checked to sit at level 25, not activate, join all spaces and never be key.
        EXPECT_EQ(hud.panel->record()->level(), 25);
        EXPECT_TRUE(hud.panel->record()->nonActivating());
        EXPECT_TRUE(hud.panel->record()->joinsAllSpaces);
        EXPECT_FALSE(hud.panel->record()->isKey());
    }
    {
        // With no screens, pillFrame stays at the origin with the pill's size, and show leaves the
        // panel there.
        platform::Screens::set({});
        HUD hud;
        EXPECT_TRUE(sameRect(hud.pillFrame(), {0, 0, 120, 30}));
        hud.show();  // nothing moves without a screen
        EXPECT_DOUBLE_EQ(hud.panel->frame().x, 0);
        EXPECT_DOUBLE_EQ(hud.panel->frame().y, 0);
    }
}

// The orb's opening morph is complete by 0.15 s: right after show there is a move timer and a
// partial alpha, and afterwards the timer is gone and alpha is 1.
TEST_F(HUDTest, APillOpensAndClosesWithItsMorph) {
    Prefs::setHudStyle(HUDStyle::orb);
    HUD hud;
    hud.setLive(true);
    hud.show();
    EXPECT_TRUE(hud.moveTimer);
    EXPECT_LT(hud.panel->alpha(), 1);
    advance(0.15);
    EXPECT_FALSE(hud.moveTimer);
    EXPECT_DOUBLE_EQ(hud.panel->alpha(), 1);
    const Rect at = hud.panel->frame();
    // finishHide starts the closing morph and the panel stays visible during it; a place() in that
    // time ends the hide at once and leaves the frame unchanged.
    hud.finishHide();
    EXPECT_TRUE(hud.compact->closing());
    EXPECT_TRUE(hud.panel->visible());
    hud.place();  // placing a closing pill completes the hide
    EXPECT_FALSE(hud.panel->visible());
    EXPECT_FALSE(hud.compact->closing());
    EXPECT_TRUE(sameRect(hud.panel->frame(), at));
}

TEST_F(HUDTest, ARibbonDraggedToASideStandsUpright) {
    Prefs::setHudStyle(HUDStyle::ribbon);
    HUD hud;
    hud.show();
    advance(0.2);
    // A ribbon snapped to the left side stands upright at small size and returns to horizontal
    // medium at the top; an orb snapped to the side keeps its panel.
    EXPECT_FALSE(hud.compact->vertical);
    Prefs::setHudAnchor(HUDAnchor::left);
    hud.snapped();
    EXPECT_TRUE(hud.compact->vertical);
    EXPECT_EQ(hud.compact->hudSize, HUDSize::small);
    Prefs::setHudAnchor(HUDAnchor::top);
    hud.snapped();
    EXPECT_FALSE(hud.compact->vertical);
    EXPECT_EQ(hud.compact->hudSize, HUDSize::medium);

    Prefs::setHudStyle(HUDStyle::orb);
    HUD orb;
    orb.show();
    HUDPanel* p = orb.panel;
    Prefs::setHudAnchor(HUDAnchor::left);
    orb.snapped();
    EXPECT_EQ(orb.panel, p);
}

// Toggling from a pill stores the caption style, and toggling back restores the pill used before,
// here the orb.
TEST_F(HUDTest, ToggleCompactTwiceReturnsToThePillUsedBefore) {
    Prefs::setHudStyle(HUDStyle::orb);
    HUD hud;
    hud.show();
    hud.toggleCompact();
    EXPECT_TRUE(hud.caption);
    EXPECT_EQ(Prefs::hudStyle(), HUDStyle::caption);
    hud.toggleCompact();
    ASSERT_TRUE(hud.compact);
    EXPECT_EQ(hud.compact->style, HUDStyle::orb);
}

TEST_F(HUDTest, CountdownRunsHeldAndUndoRunsOnce) {
    for (bool pill : {false, true}) {
        SCOPED_TRACE(pill ? "pill" : "caption");
        Prefs::setHudStyle(pill ? HUDStyle::ribbon : HUDStyle::caption);
        HUD hud;
        hud.show();
        // The opening morph ends before the notice appears.
        advance(0.2);
        int runs = 0;
        hud.showCanceled([&] { ++runs; });
        ASSERT_TRUE(hud.undoClock);
        if (!pill) {
            ASSERT_TRUE(hud.undoLine);
        }
        // The 6 s countdown reads half after 3 s, both in the clock and in what the caption line
        // or the pill shows.
        advance(3);
        EXPECT_NEAR(hud.undoClock->fraction(), 0.5, 0.02);
        // value_or(-1) makes the check fail when the pill shows no countdown.
        const double shown = pill ? hud.compact->undoFraction().value_or(-1) : hud.undoLine->fraction();
        EXPECT_NEAR(shown, 0.5, 0.02);

        // A pointer that comes to the display holds the countdown.
        platform::Pointer::moveTo(centre(hud.panel->frame()));
        // Ten seconds would run out a 6 s clock, so a fraction still near 0.5 proves that the
        // pointer which came to the panel holds it.
        advance(10);
        ASSERT_TRUE(hud.canceled);
        EXPECT_NEAR(hud.undoClock->fraction(), 0.5, 0.03);
        platform::Pointer::moveTo({5, 5});
        hud.undoPressed();
        // The second press finds no notice, so the action still runs only once and the clock is
        // cleared.
        hud.undoPressed();
        EXPECT_EQ(runs, 1);
        EXPECT_FALSE(hud.canceled);
        EXPECT_FALSE(hud.undoClock);
        if (pill) {
            EXPECT_EQ(hud.compact->mode(), Mode::finishing());
        } else {
            EXPECT_EQ(hud.label->text().toStdString(), "Typing it after all…");
        }
    }
}

// The 6 s countdown runs out by 6.1 s, clears the notice and hides the panel; an Undo press after
// that runs nothing.
TEST_F(HUDTest, ACountdownThatRunsOutHidesAndNeverUndoes) {
    HUD hud;
    hud.show();
    int runs = 0;
    hud.showCanceled([&] { ++runs; });
    advance(6.1);
    EXPECT_FALSE(hud.canceled);
    EXPECT_FALSE(hud.panel->visible());
    hud.undoPressed();
    EXPECT_EQ(runs, 0);
}

TEST_F(HUDTest, AParkedPointerDoesNotHoldButAnOpenDrawerDoes) {
    HUD hud;
    hud.show();
    // The pointer is on the panel before the notice appears, so it counts as parked and the clock
    // runs to half in 3 s.
    platform::Pointer::moveTo(centre(hud.panel->frame()));
    hud.showCanceled([] {});
    advance(3);
    EXPECT_NEAR(hud.undoClock->fraction(), 0.5, 0.02);  // resting there from before: no hold
    platform::Pointer::moveTo({5, 5});
    // An open history drawer holds the clock for the next 5 s even though the pointer has left.
    hud.toggleHistory();
    advance(5);
    EXPECT_TRUE(hud.canceled);
    EXPECT_NEAR(hud.undoClock->fraction(), 0.5, 0.03);
}

// Offscreen, show starts no move timer and the notice starts no undo timer, although a clock
// exists; dismissing hides the panel at once and clears the pill's undo action.
TEST_F(HUDTest, OffscreenNeverDefersMorphsOrCountsDown) {
    HUD::offscreen = true;
    Prefs::setHudStyle(HUDStyle::ribbon);
    HUD hud;
    hud.show();
    EXPECT_FALSE(hud.moveTimer);
    platform::Pointer::moveTo(centre(hud.panel->frame()));
    hud.showCanceled([] {});
    EXPECT_FALSE(hud.undoTimer);
    EXPECT_TRUE(hud.undoClock);
    hud.dismissCanceled();
    EXPECT_FALSE(hud.panel->visible());
    EXPECT_FALSE(hud.compact->undoAction());
}

// Switching form mid-notice carries over the canceled state, the message and the undo timer. Back
// in the caption, the undo line returns only at the next tick, and Undo still runs the action
// once.
TEST_F(HUDTest, ARebuildDuringTheNoticeKeepsItsUndoAndCountdown) {
    HUD hud;
    hud.show();
    int runs = 0;
    hud.showCanceled([&] { ++runs; });
    advance(1);
    hud.toggleCompact();  // to the pill
    ASSERT_TRUE(hud.compact);
    EXPECT_TRUE(hud.canceled);
    EXPECT_EQ(hud.compact->mode(), Mode::message("Dictation canceled"));
    EXPECT_TRUE(hud.undoTimer);
    hud.toggleCompact();  // back to the caption
    EXPECT_EQ(hud.label->text().toStdString(), "Canceled. Nothing was typed.");
    advance(0.1);
    EXPECT_TRUE(hud.undoLine);  // the line comes back at the next tick
    hud.undoPressed();
    EXPECT_EQ(runs, 1);
}
