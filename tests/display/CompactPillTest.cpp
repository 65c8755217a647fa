// The compact pill: its sizes per style, size and mode, message fitting with and without Undo and
// while live, mode changes, resting, pointer rules, the animation clock, and the voice looks' inputs.
#include <gtest/gtest.h>

#include <QMenu>

#include "display/CompactHUDView.h"
#include "display/HUDWave.h"
#include "display/VoiceLooks.h"
#include "platform/Clock.h"
#include "platform/Pointer.h"
#include "platform/Screens.h"

using namespace murmelo;
using Mode = CompactHUDView::Mode;

// Each row gives the ribbon length, the drawn-in length and the thickness h for one size. Upright
// swaps the two sides. Finishing, or listening after settle, draws the ribbon in. Wake restores
// the full length.
TEST(CompactPillTest, PreferredSizeForEveryStyleSizeAndMode) {
    struct Row {
        HUDSize size;
        double ribbon, drawnIn, h;
    };
    const Row rows[] = {{HUDSize::small, 102, 64, 30}, {HUDSize::medium, 135, 89, 36}, {HUDSize::large, 183, 129, 42}};
    for (const Row& r : rows) {
        SCOPED_TRACE(rawValue(r.size));
        for (bool vertical : {false, true}) {
            CompactHUDView pill(HUDStyle::ribbon, r.size, vertical, HUDWave::bars);
            auto want = [&](double length) { return vertical ? Size{r.h, length} : Size{length, r.h}; };
            EXPECT_EQ(pill.preferredSize(), want(r.ribbon));
            EXPECT_EQ(pill.width(), int(want(r.ribbon).width));
            pill.set(Mode::finishing());
            EXPECT_EQ(pill.preferredSize(), want(r.drawnIn));
            EXPECT_TRUE(pill.drawnIn());
            pill.set(Mode::listening());
            pill.settle();
            EXPECT_EQ(pill.preferredSize(), want(r.drawnIn));
            pill.wake();
            EXPECT_EQ(pill.preferredSize(), want(r.ribbon));
            // A message pill is never upright.
            pill.set(Mode::message("Hi"));
            // A message lays the pill flat whatever the vertical flag says. It keeps the thickness
            // h as its height and is at least 2.4 h wide.
            EXPECT_EQ(pill.preferredSize().height, r.h);
            EXPECT_GE(pill.preferredSize().width, 2.4 * r.h);
        }
        // Orb and caption ignore the vertical flag and stay an h by h square in every mode, with
        // no cancel button.
        for (HUDStyle round : {HUDStyle::orb, HUDStyle::caption}) {
            CompactHUDView orb(round, r.size, true, HUDWave::bars);  // upright only for a ribbon
            EXPECT_FALSE(orb.vertical);
            EXPECT_EQ(orb.preferredSize(), (Size{r.h, r.h}));
            orb.set(Mode::finishing());
            EXPECT_EQ(orb.preferredSize(), (Size{r.h, r.h}));
            EXPECT_FALSE(orb.cancelButton());
        }
    }
}

TEST(CompactPillTest, MessageSizingAndWrapping) {
    CompactHUDView pill(HUDStyle::ribbon, HUDSize::small, false, HUDWave::bars);
    pill.set(Mode::message("Ok"));
    // Small is 30 high, so the minimum message width is 2.4 * 30 = 72.
    EXPECT_EQ(pill.preferredSize(), (Size{72, 30}));  // 2.4 x 30, one line
    EXPECT_TRUE(pill.contentFits());
    const std::string longText =
        "A long message that cannot possibly fit on one line of a small pill, so it wraps onto another line "
        "and then a third one, because there is a great deal to say here.";
    pill.set(Mode::message(longText));
    // The text wraps at 422 - 28 = 394. The pill adds 28 across and 15 down to the rounded-up text
    // box, then rounds up again.
    const Size text = pill.measure(longText, 422 - 28);
    EXPECT_LE(text.width, 394);
    EXPECT_GT(text.height, 20);  // more than one line
    EXPECT_EQ(pill.preferredSize().height, std::ceil(15 + std::ceil(text.height)));
    EXPECT_EQ(pill.preferredSize().width, std::ceil(28 + std::ceil(text.width)));
    EXPECT_TRUE(pill.contentFits());
    // The corner radius follows the metric until the pill grows taller, then caps at 21.
    EXPECT_EQ(pill.cornerRadius(), 21);  // taller than the metric: the corners stop at 21

    // While live a ribbon keeps its buttons: 52 wider for a short text, wrapping 52 earlier.
    pill.set(Mode::message("Ok"));
    // Live adds the ribbon's two buttons: a short text gets 52 more width and a long text wraps at
    // 394 - 52 = 342.
    pill.setLive(true);
    EXPECT_EQ(pill.preferredSize().width, 72 + 52);
    pill.set(Mode::message(longText));
    EXPECT_EQ(std::ceil(pill.measure(longText, 394 - 52).height), pill.preferredSize().height - 15);
    EXPECT_FALSE(pill.cancelButton()->isHidden());
    // An orb changes nothing.
    CompactHUDView orb(HUDStyle::orb, HUDSize::small, false, HUDWave::bars);
    orb.set(Mode::message("Ok"));
    const Size before = orb.preferredSize();
    orb.setLive(true);
    EXPECT_EQ(orb.preferredSize(), before);

    // A pill squeezed below its natural width reports that its words do not fit.
    pill.setLive(false);
    // Width 80 is below the long text's natural width, so contentFits must turn false.
    pill.resize(80, 30);
    EXPECT_FALSE(pill.contentFits());
}

TEST(CompactPillTest, EdgeTextsAreMeasuredNotCounted) {
    CompactHUDView pill(HUDStyle::ribbon, HUDSize::medium, false, HUDWave::bars);
    // The cases are the empty text, a 300-letter word with no break, and two escaped byte
    // sequences. Size comes from measuring the drawn text, not from counting bytes.
    for (const std::string& t : {std::string(), std::string(300, 'w'), std::string("e\xCC\x81\xCC\x81\xCC\x81"),
                                 std::string("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD done")}) {
        pill.set(Mode::message(t));
        const Size s = pill.preferredSize();
        // The minimum width is 2.4 * 36 = 86.4 for medium, and the width stays within 461 however
        // long the text is.
        EXPECT_GE(s.width, 2.4 * 36);
        EXPECT_GE(s.height, 36);
        EXPECT_LE(s.width, 460 + 1);  // one long word is cut by the wrap width, not the byte count
        // Only the short texts must fit. The 300-letter word is exempt.
        if (t.size() < 20) {
            EXPECT_TRUE(pill.contentFits()) << t;
        }
    }
}

TEST(CompactPillTest, UndoAndDismissButtons) {
    CompactHUDView pill(HUDStyle::ribbon, HUDSize::medium, false, HUDWave::bars);
    int undone = 0, dismissed = 0, expanded = 0;
    pill.onDismiss = [&] { ++dismissed; };
    pill.onExpand = [&] { ++expanded; };
    pill.set(Mode::message("Canceled"));
    const double plain = pill.preferredSize().width;
    // Setting an action creates both the undo and the dismiss button. Each button's action calls
    // the owner's callback once.
    pill.setUndoAction([&] { ++undone; });
    ASSERT_TRUE(pill.undoButton() && pill.dismissButton());
    EXPECT_EQ(pill.undoButton()->title(), "Undo");
    EXPECT_EQ(pill.undoButton()->help(), "Type the canceled dictation after all");
    EXPECT_EQ(pill.dismissButton()->symbol(), "xmark");
    EXPECT_TRUE(pill.undoButton()->onDark());
    // The title side is 26 * 0.8 = 20.8.
    EXPECT_EQ(pill.undoButton()->titleSide(), 26 * 0.8);
    EXPECT_GT(pill.preferredSize().width, plain);
    EXPECT_TRUE(pill.undoAndDismissFit());
    EXPECT_TRUE(pill.contentFits());
    // With Undo offered, the ribbon's cancel button hides and a click on the body does not expand.
    EXPECT_TRUE(pill.cancelButton()->isHidden());  // with Undo offered the ribbon's buttons step aside
    pill.undoButton()->action();
    pill.dismissButton()->action();
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(dismissed, 1);
    // A click on the body with Undo offered does nothing.
    pill.mouseUp(platform::MouseEvent{});
    EXPECT_EQ(expanded, 0);
    // Clearing the action hides the buttons but keeps them; a click expands again.
    HUDIconButton* kept = pill.undoButton();
    // Clearing the action hides the same button objects instead of deleting them, and body clicks
    // expand again.
    pill.setUndoAction(nullptr);
    EXPECT_EQ(pill.undoButton(), kept);
    EXPECT_TRUE(kept->isHidden());
    pill.mouseUp(platform::MouseEvent{});
    EXPECT_EQ(expanded, 1);
}

TEST(CompactPillTest, ModeChangesThatMustCallNothing) {
    CompactHUDView pill(HUDStyle::ribbon, HUDSize::medium, false, HUDWave::bars);
    int resizes = 0;
    pill.onResize = [&] { ++resizes; };
    const QSize size = pill.size();
    // Setting listening, setting live to false and waking are each no-ops from the starting state,
    // so none may resize.
    pill.set(Mode::listening());
    pill.setLive(false);
    pill.wake();  // not resting
    EXPECT_EQ(resizes, 0);
    // Only a real change resizes: repeating the same message or settling twice adds nothing.
    pill.set(Mode::message("Same"));
    EXPECT_EQ(resizes, 1);
    pill.set(Mode::message("Same"));
    EXPECT_EQ(resizes, 1);
    pill.settle();
    pill.settle();  // already resting
    // Settle keeps the mode as listening but rests the voice. Reset wakes the voice again, and a
    // message sets its phase to none.
    EXPECT_EQ(pill.mode(), Mode::listening());
    EXPECT_EQ(resizes, 2);
    EXPECT_EQ(pill.size(), size);  // with onResize set the view never resizes itself
    EXPECT_EQ(pill.voice()->phase(), VoiceMotion::Phase::resting);
    pill.reset();
    EXPECT_FALSE(pill.resting());
    EXPECT_EQ(pill.voice()->phase(), VoiceMotion::Phase::listening);
    pill.set(Mode::message("x"));
    EXPECT_EQ(pill.voice()->phase(), VoiceMotion::Phase::none);
}

TEST(CompactPillTest, FinishingDimsAndDrawsTheButtonsIn) {
    CompactHUDView pill(HUDStyle::ribbon, HUDSize::medium, false, HUDWave::bars);
    EXPECT_FALSE(pill.cancelButton()->dimmed());
    // The confirm button sits at 135 - 5 - 26 = 104, mirroring the cancel button's inset from the
    // other end.
    EXPECT_EQ(pill.cancelButton()->x(), 5);                  // (36 - 26) / 2 from the left end
    EXPECT_EQ(pill.confirmButton()->x(), 135 - 5 - 26);
    pill.set(Mode::finishing());
    // Finishing fades the buttons to alpha 0, dims them and hides them.
    EXPECT_EQ(pill.buttonsAlpha(), 0);
    EXPECT_TRUE(pill.cancelButton()->dimmed());
    EXPECT_TRUE(pill.cancelButton()->isHidden());
    // Upright: Cancel at the bottom end (Qt's y runs down, so it sits lowest).
    CompactHUDView up(HUDStyle::ribbon, HUDSize::medium, true, HUDWave::bars);
    EXPECT_GT(up.cancelButton()->y(), up.confirmButton()->y());
}

TEST(CompactPillTest, PointerRules) {
    platform::Screens::set({platform::Screens::builtIn(false)});
    CompactHUDView pill(HUDStyle::ribbon, HUDSize::medium, false, HUDWave::bars);
    // The window spans x 600 to 735, so the pointer at x 650 starts inside it.
    auto window = std::make_shared<platform::Window>(Rect{600, 10, 135, 36}, 0, true);
    pill.dragger = std::make_shared<HUDDragger>();
    pill.dragger->window = window;
    int expanded = 0;
    pill.onExpand = [&] { ++expanded; };
    struct Row {
        double travel;
        int expands;
    };
    // Travel below 3 points counts as a click and expands. Travel of 3 points or more counts as a
    // drag and does not.
    const Row rows[] = {{2.9, 1}, {3, 0}};
    for (const Row& r : rows) {
        expanded = 0;
        pill.mouseDown(platform::Pointer::down({650, 20}));
        pill.mouseDragged(platform::Pointer::dragged({650 + r.travel, 20}));
        pill.mouseUp(platform::Pointer::up({650 + r.travel, 20}));
        EXPECT_EQ(expanded, r.expands) << r.travel;
    }
    // Right click: the owner's menu, or none.
    EXPECT_EQ(pill.menuForEvent(), nullptr);
    QMenu menu;
    pill.contextMenu = [&] { return &menu; };
    EXPECT_EQ(pill.menuForEvent(), &menu);
    EXPECT_TRUE(pill.acceptsFirstMouse());
    // The screen list is shared, so it is restored for the tests that follow.
    platform::Screens::reset();
}

TEST(CompactPillTest, ClockTicksOnTheMainLoop) {
    platform::Clock::useVirtual();
    CompactHUDView pill(HUDStyle::orb, HUDSize::medium, false, HUDWave::bars);
    const size_t timers = platform::RunLoop::main().scheduledTimerCount();
    // A second start must not schedule another timer.
    pill.startAnimating();
    pill.startAnimating();
    EXPECT_EQ(platform::RunLoop::main().scheduledTimerCount(), timers + 1);
    platform::Clock::advance(1.0 / 60);
    EXPECT_NEAR(pill.phase(), 1.0 / 60, 1e-9);  // the first tick: exactly 1/60 s
    // Advancing 10.5 frames' worth of time fires only the ten whole ticks, so the phase reaches
    // 1/60 + 10/60 = 11/60.
    platform::Clock::advance(10.5 / 60);
    EXPECT_NEAR(pill.phase(), 11.0 / 60, 1e-6);  // ten more ticks of 1/60 s
    EXPECT_FALSE(pill.driver());  // an orb never gets a driver
    pill.stopAnimating();
    EXPECT_EQ(platform::RunLoop::main().scheduledTimerCount(), timers);
    // Levels pushed without a driver go into the voice.
    pill.push(0.3f);
    EXPECT_EQ(pill.voice()->waiting(), 1u);
    // A message advances time but draws nothing new.
    pill.set(Mode::message("Hi"));
    const uint64_t before = pill.redraws();
    pill.advance(0.5);
    EXPECT_EQ(pill.redraws(), before);
}

TEST(CompactPillTest, DemoFeedsMadeUpLevelsOnlyWhileListening) {
    CompactHUDView pill(HUDStyle::ribbon, HUDSize::small, false, HUDWave::beads);
    // In demo mode the pill feeds its own levels: 240 frames of 1/60 s, or 4 seconds, must lift
    // some height above 0.2.
    pill.demo = true;
    double tallest = 0;
    for (int i = 0; i < 240; ++i) {
        pill.advance(1.0 / 60);
        for (double h : pill.voice()->heights()) tallest = std::max(tallest, h);
    }
    EXPECT_GT(tallest, 0.2);
    pill.set(Mode::finishing());
    // After finishing and a voice reset, demo mode must queue nothing and the orb level stays at
    // 0.
    pill.voice()->reset();
    for (int i = 0; i < 10; ++i) {
        pill.advance(1.0 / 60);
        EXPECT_EQ(pill.voice()->waiting(), 0u);
    }
    EXPECT_EQ(pill.voice()->orbLevel(), 0.0);
}

TEST(VoiceLooksTest, WavesBeadsAndAurora) {
    EXPECT_EQ(title(HUDWave::aurora), "Aurora");
    EXPECT_EQ(detail(HUDWave::beads), "Round beads that swell and turn blue as you speak.");
    EXPECT_EQ(allCases<HUDWave>(), (std::vector<HUDWave>{HUDWave::bars, HUDWave::wave, HUDWave::beads, HUDWave::aurora}));
    struct Row {
        std::vector<double> heights;
        std::vector<double> beads;
    };
    const Row rows[] = {
        {{0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8}, {0, 0.2, 0.4, 0.6, 0.8}},
        {{0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.5}, {0, 0.2, 0.4, 0.6, 0.8, 1.0}},
        {{0.5, 0.7}, {0.5}},
        {{}, {}},
    };
    // Bead levels take every second height from index 0. In the second row the 1.5 at index 10
    // comes back as 1.0. Two heights give one bead, and no heights give no beads.
    for (const Row& r : rows) EXPECT_EQ(VoiceLooks::beadLevels(r.heights), r.beads);
    VoiceLooks::Input in;
    in.heights = {1, 1, 1};
    in.listening = false;
    // When not listening the energy is a fixed 0.25. When listening it follows the heights: all 1
    // gives 1.0, and 0.25 gives 0.4.
    EXPECT_EQ(VoiceLooks::auroraEnergy(in), 0.25);  // finishing: whatever the voice does
    in.listening = true;
    EXPECT_EQ(VoiceLooks::auroraEnergy(in), 1.0);
    in.heights = {0.25, 0.25};
    EXPECT_DOUBLE_EQ(VoiceLooks::auroraEnergy(in), 0.4);
    // An empty list of heights has loudness 0.
    EXPECT_EQ(VoiceLooks::loudness({}), 0);
}
