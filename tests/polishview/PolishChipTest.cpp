/*
 * Tests the polish chip at three levels: the PolishChipView layout of words, action targets and
 * close target in each shape, the placement arithmetic in PolishChip::origin, and the PolishChip
 * controller's show, fade and dismiss cycle on a virtual clock. View tests build a view directly
 * and read its frames and targets. Controller tests use the PolishViewTest fixture: they call show
 * with a Show built by shown(), advance the clock and check showing(), panel visibility, alpha and
 * a log. Each logged callback records whether the chip was still showing when it ran, so the log
 * shows whether closing came before the callback.
 */
#include <gtest/gtest.h>

#include <QFontMetricsF>

#include <string>
#include <vector>

#include "platform/AppWindow.h"
#include "platform/Application.h"
#include "platform/FocusedField.h"
#include "platform/Workspace.h"
#include "polishview/PolishChip.h"
#include "PolishViewFixture.h"

namespace murmelo {
namespace {

using test::PolishViewTest;

// One chip configuration: the words it shows and which of the three optional buttons (undo, see
// changes, tighten) it carries.
struct ShapeCase {
    const char* words;
    bool undo, changes, tighten;
};

// The eight configurations walked below; the selftest message at the end of the file also speaks
// of 8 shapes.
constexpr ShapeCase shapes[] = {
    {PolishChipView::polished, true, true, false},   {PolishChipView::corrected, true, true, false},
    {PolishChipView::polished, true, true, true},    {PolishChipView::corrected, true, true, true},
    {PolishChipView::tightenAsk, false, false, true}, {PolishChipView::tightening, false, false, false},
    {PolishChipView::keptWords, false, false, false}, {PolishChipView::tightened, true, true, false},
};

// For each shape, a freshly built view must already be at its preferred size, report no layout
// problems and fit in 520 points. The words start 18 points in, and the first target sits 8 points
// after them. Buttons are 8 points apart, and the close target follows the last button with no
// gap.
TEST(PolishChipView, EveryShapeKeepsItsTargetsInsideApartAndWholeAtItsPreferredWidth) {
    for (const auto& c : shapes) {
        PolishChipView v(c.words, c.undo, c.changes, c.tighten);
        EXPECT_EQ(v.size(), v.preferredSize().toSize()) << c.words;
        EXPECT_EQ(PolishChip::layoutProblems(v), std::vector<std::string>{}) << c.words;
        EXPECT_LE(v.width(), 520) << c.words;
        const auto targets = v.targets();
        // The bools add as 0 or 1, plus one for the close target: the full shape gives 4 targets,
        // and tightenAsk with only Tighten gives 2.
        ASSERT_EQ(targets.size(), size_t(c.undo) + c.changes + c.tighten + 1);
        // The close target ends the chip: no space after it.
        EXPECT_EQ(targets.back().second.right(), v.width()) << c.words;
        for (size_t i = 0; i + 1 < targets.size(); ++i) {
            const double gap = targets[i + 1].second.left() - targets[i].second.right();
            // The test i + 2 == targets.size() picks out the gap before the close target, the only
            // one that must be 0.
            EXPECT_EQ(gap, i + 2 == targets.size() ? 0 : 8) << c.words << " after " << targets[i].first;
        }
        EXPECT_EQ(targets.front().second.left() - v.wordsFrame().right(), 8) << c.words;
        EXPECT_EQ(v.wordsFrame().left(), 18);
    }
}

// shape() joins the words and the three button flags with '|', with the flags spelled true or
// false. The target names come in the fixed order Undo, See changes, Tighten, then the close
// glyph.
TEST(PolishChipView, ShapeNamesTheWordsAndButtonsAndTargetsComeInOrder) {
    PolishChipView all(PolishChipView::polished, true, true, true);
    EXPECT_EQ(all.shape(), "Murmelo polished this|true|true|true");
    std::vector<std::string> names;
    for (const auto& t : all.targets()) names.push_back(t.first);
    EXPECT_EQ(names, (std::vector<std::string>{"Undo", "See changes", "Tighten", "the \u2715"}));
    EXPECT_EQ(PolishChipView(PolishChipView::tightenAsk, false, false, true).shape(), "Tighten it?|false|false|true");
    EXPECT_EQ(all.undo()->accessibilityLabel(), "Undo");
    // The close target's visible glyph differs from what it says to accessibility, which is
    // "Dismiss".
    EXPECT_EQ(all.close()->accessibilityLabel(), "Dismiss");
    EXPECT_EQ(all.tighten()->help(), "Say it in fewer words, keeping every name and number");
    EXPECT_EQ(all.changes()->help(), "See which words changed");
    EXPECT_TRUE(all.undo()->onDark());
    EXPECT_EQ(all.undo()->drawInsetY(), 9);
}

// A view built from words alone has no buttons, so the close frame follows the words directly. The
// words' width is the font advance rounded up: an advance of 100.3 gives w = 101, the close at 127
// and a preferred width of 171, since the close target is 44 wide.
TEST(PolishChipView, AChipWithoutActionsPlacesTheCloseAfterTheWords) {
    PolishChipView v(PolishChipView::keptWords);
    const double w = v.wordsFrame().width();
    EXPECT_EQ(v.closeFrame().left(), 18 + w + 8);
    EXPECT_EQ(v.preferredSize().width(), 18 + w + 8 + 44);
    EXPECT_EQ(w, std::ceil(QFontMetricsF(PolishChipView::wordsFont()).horizontalAdvance("Kept your words")));
}

// Squeezing the chip to 120 points does not reflow or grow it: layout() keeps the given width, and
// layoutProblems reports which parts no longer fit.
TEST(PolishChipView, ASqueezedChipBreaksTheLayoutRules) {
    PolishChipView v(PolishChipView::polished, true, true, false);
    v.setGeometry(0, 0, 120, 44);
    v.layout();
    const auto problems = PolishChip::layoutProblems(v);
    EXPECT_NE(std::find(problems.begin(), problems.end(), "the words run out of the chip"), problems.end());
    EXPECT_NE(std::find(problems.begin(), problems.end(), "Undo runs out of the chip"), problems.end());
    EXPECT_EQ(v.width(), 120);  // layout never resizes the chip
}

// An unset callback makes a press a no-op. Once onUndo is set, both action() and
// accessibilityPress() run it, and the press reports it was handled. A copy of the action that
// outlives the view must run nothing, so the count stays at 2.
TEST(PolishChipView, APressRunsWhatIsSetThenAndNothingWhenUnset) {
    auto* v = new PolishChipView(PolishChipView::polished, true, true, false);
    HUDIconButton* undo = v->undo();
    EXPECT_NO_FATAL_FAILURE(undo->action());  // unset: nothing
    int runs = 0;
    v->onUndo = [&] { ++runs; };
    undo->action();
    EXPECT_TRUE(undo->accessibilityPress());
    EXPECT_EQ(runs, 2);
    auto action = undo->action;  // the press after the view is gone
    delete v;
    action();
    EXPECT_EQ(runs, 2);
}

struct PlaceCase {
    double width;
    platform::Rect beside;
    platform::Point want;
};

// The frame is 800 by 600 and the chip is 44 high. x goes 8 past the display's right edge (360 +
// 80 + 8 = 448) or, if that would pass the frame less 4, ends 8 before its left edge (700 − 8 −
// 100 = 592). With room on neither side, x is held 4 in from the frame's edge. y centres the chip
// on the display: 20 + 15 − 22 = 13. In the last case 448.5 and 13.5 round up to 449 and 14.
TEST(PolishChip, PlacementBesideTheDisplayAtEachEdge) {
    const platform::Rect frame{0, 0, 800, 600};
    const PlaceCase cases[] = {
        {100, {360, 20, 80, 30}, {448, 13}},
        {100, {700, 20, 80, 30}, {592, 13}},  // no room on the right: to the left
        {100, {0, 20, 80, 30}, {88, 13}},
        {400, {360, 20, 80, 30}, {4, 13}},    // room on neither side: over it, inside the frame
        {100, {-50, 20, 40, 30}, {4, 13}},    // held in from the left
        {100, {360, 560, 80, 30}, {448, 553}},  // y is centred, not kept inside
        {100, {360.5, 20, 80, 31}, {449, 14}},  // halves away from zero
    };
    for (const auto& c : cases) {
        const platform::Point o = PolishChip::origin(QSizeF(c.width, 44), c.beside, frame);
        EXPECT_EQ(o.x, c.want.x) << c.beside.x;
        EXPECT_EQ(o.y, c.want.y) << c.beside.x;
    }
}

// Fixture for controller tests: one PolishChip under the fixture's virtual clock and screens, and
// a log the callbacks write into.
class Chip : public PolishViewTest {
protected:
    // Builds a Show beside a display at (600, 100), leaving seconds at its default, which the
    // first test below sees closing at 6 s. Each callback logs its name with "open" or "closed",
    // read from chip.showing() at the moment it runs.
    PolishChip::Show shown(std::string words = PolishChipView::polished) {
        PolishChip::Show s;
        s.words = std::move(words);
        s.beside = {600, 100, 120, 44};
        s.undo = [this] { log.push_back(std::string("undo ") + (chip.showing() ? "open" : "closed")); };
        s.changes = [this] { log.push_back(std::string("changes ") + (chip.showing() ? "open" : "closed")); };
        s.dismissed = [this] { log.push_back(std::string("dismissed ") + (chip.showing() ? "open" : "closed")); };
        return s;
    }
    PolishChip chip;
    std::vector<std::string> log;
};

TEST_F(Chip, ClosesAtTheFirstTickPastItsTimeWithThePointerAway) {
    chip.show(shown());
    ASSERT_TRUE(chip.panel()->visible());
    EXPECT_EQ(chip.panel()->record()->level(), 25);
    EXPECT_TRUE(chip.panel()->record()->nonActivating());
    advance(0.16);
    EXPECT_DOUBLE_EQ(chip.panel()->alpha(), 1);
    advance(5.84 - 0.01);
    EXPECT_TRUE(chip.showing());
    advance(0.01);  // the tick at 6 s
    EXPECT_FALSE(chip.showing());
    EXPECT_TRUE(chip.panel()->visible());  // fading
    advance(0.22);
    EXPECT_FALSE(chip.panel()->visible());
    EXPECT_FALSE(chip.watching());
}

// A pointer over the panel holds the chip past its 6 s, up to 30 s. In the second run 10 s have
// passed by the time the pointer leaves, so the next tick closes it at once.
TEST_F(Chip, APointerRestingOnItHoldsItUpToThirtySeconds) {
    chip.show(shown());
    over(chip.panel()->frame());
    advance(30);
    EXPECT_TRUE(chip.showing());
    advance(0.25);  // the first tick past 30 s
    EXPECT_FALSE(chip.showing());

    chip.show(shown());
    over(chip.panel()->frame());
    advance(10);
    EXPECT_TRUE(chip.showing());
    away();
    advance(0.25);  // the first tick after the pointer leaves
    EXPECT_FALSE(chip.showing());
}

// With no seconds there is no timer: two minutes later the chip is up and nothing is watching.
TEST_F(Chip, WithoutSecondsItStaysUntilClosedOrReplaced) {
    auto s = shown(PolishChipView::tightening);
    s.seconds = std::nullopt;
    chip.show(s);
    advance(120);
    EXPECT_TRUE(chip.showing());
    EXPECT_FALSE(chip.watching());
}

// A new show() arrives 0.1 s into a fade. When that fade's end time passes, it must not hide or
// dim the new chip.
TEST_F(Chip, AShowDuringTheFadeKeepsTheNewChipOnScreen) {
    chip.show(shown());
    advance(0.2);
    chip.dismiss(true);
    advance(0.1);
    chip.show(shown());
    advance(0.5);  // the first fade's end has passed
    EXPECT_TRUE(chip.panel()->visible());
    EXPECT_DOUBLE_EQ(chip.panel()->alpha(), 1);
    EXPECT_TRUE(chip.showing());
}

// A show with the same shape keeps the panel and view, restarts the timer and swaps in the new
// callbacks. 4 + 4 = 8 s is past the first 6 s, yet the chip is still up. A different shape builds
// a new panel and hides the old one.
TEST_F(Chip, AnEqualShapeReusesThePanelAndTakesTheNewCallbacks) {
    chip.show(shown());
    PolishPanel* first = chip.panel();
    PolishChipView* view = chip.view();
    advance(4);
    auto again = shown();
    again.undo = [this] { log.emplace_back("second undo"); };
    chip.show(again);
    EXPECT_EQ(chip.panel(), first);
    EXPECT_EQ(chip.view(), view);
    advance(4);  // the timer restarted: 8 s after the first show it is still up
    EXPECT_TRUE(chip.showing());
    // Only the replacement undo runs; the first show's logging callback is no longer reached.
    chip.view()->undo()->action();
    EXPECT_EQ(log, std::vector<std::string>{"second undo"});

    chip.show(shown(PolishChipView::tightenAsk));
    EXPECT_NE(chip.panel(), first);
    EXPECT_FALSE(first->visible());
}

// Every log entry reads "closed", so each button closes the chip before calling back. Undo and See
// changes hide the panel at once and move the generation by one; the close button fades instead.
TEST_F(Chip, ButtonsCloseTheChipBeforeTheirCallbacks) {
    chip.show(shown());
    const uint64_t before = chip.generation();
    chip.view()->undo()->action();
    EXPECT_FALSE(chip.panel()->visible());  // at once, no fade
    EXPECT_EQ(chip.generation(), before + 1);

    chip.show(shown());
    chip.view()->changes()->action();
    chip.show(shown());
    chip.view()->close()->action();
    EXPECT_TRUE(chip.panel()->visible());  // the close button fades
    advance(0.22);
    EXPECT_FALSE(chip.panel()->visible());
    EXPECT_EQ(log, (std::vector<std::string>{"undo closed", "changes closed", "dismissed closed"}));
}

// The generation moves by one per show and by one for a dismiss that closes something. The trace
// goes 0, 0 (nothing showing), 1, 2, 3, and stays 3 because the second dismiss finds the chip
// already closed.
TEST_F(Chip, GenerationMovesOnEveryShowAndEveryClosingDismissOnly) {
    EXPECT_EQ(chip.generation(), 0u);
    chip.dismiss();
    EXPECT_EQ(chip.generation(), 0u);  // nothing showing: nothing moves
    chip.show(shown());
    chip.show(shown());
    EXPECT_EQ(chip.generation(), 2u);
    chip.dismiss();
    chip.dismiss(true);
    EXPECT_EQ(chip.generation(), 3u);
}

// An offscreen show parks the panel at −30000, −30000 and never fades it in: alpha is still 0
// after 0.3 s.
TEST_F(Chip, OffscreenStandsFarAwayAndStaysTransparent) {
    auto s = shown();
    s.offscreen = true;
    chip.show(s);
    advance(0.3);
    EXPECT_EQ(chip.panel()->frame().x, -30000);
    EXPECT_EQ(chip.panel()->frame().y, -30000);
    EXPECT_DOUBLE_EQ(chip.panel()->alpha(), 0);
}

// With no screens, the frame to clamp against is all zero, so x lands at the 4-point inset. y is
// 100 + 22 − 22 = 100, centred on the 44-high display. A display on no screen falls back to the
// main screen's visible frame, and the chip ends at least 4 points inside its right edge.
TEST_F(Chip, NoScreenAtAllOrARectangleOnNoScreen) {
    platform::Screens::set({});
    chip.show(shown());
    const platform::Rect f = chip.panel()->frame();
    EXPECT_EQ(f.x, 4);  // clamped against the zero frame; the height stays centred on the display
    EXPECT_EQ(f.y, 100);
    EXPECT_TRUE(chip.showing());
    platform::Screens::reset();
    auto s = shown();
    s.beside = {5000, 5000, 100, 40};  // beside nothing: the main screen's visible frame
    chip.show(s);
    const platform::Rect g = chip.panel()->frame();
    const platform::Rect v = platform::Screens::main()->visibleFrame;
    EXPECT_LE(g.x + g.width, v.x + v.width - 4);
}

// A first click on the non-activating panel runs Undo and hides the panel. The other process stays
// frontmost with the same focused field, and this app's active state does not change.
TEST_F(Chip, AFirstClickOnUndoActsAndLeavesTheOtherAppInFront) {
    const pid_t other = 4'000'321;
    const platform::AX::Element field = platform::AX::Script::focusField(other, "Hi Ana");
    const bool wasActive = platform::Application::shared().isActive();
    chip.show(shown());
    PolishPanel* p = chip.panel();
    EXPECT_TRUE(p->click(QPointF(chip.view()->undo()->geometry().center())));
    EXPECT_EQ(log, std::vector<std::string>{"undo closed"});
    EXPECT_FALSE(p->visible());
    EXPECT_EQ(platform::Workspace::frontPid(), other);
    EXPECT_EQ(platform::AX::focusedElement(1.0), field);
    EXPECT_EQ(platform::Application::shared().isActive(), wasActive);
}

// The controller is destroyed mid-fade with its timers pending. Ten virtual seconds and a drain of
// posted work must run none of its callbacks.
TEST(PolishChipGone, AControllerGoneBeforeItsTimerFiresLeavesNothingBehind) {
    platform::Clock::useVirtual();
    int runs = 0;
    {
        PolishChip chip;
        PolishChip::Show s;
        s.undo = [&] { ++runs; };
        chip.show(s);
        chip.dismiss(true);
    }
    platform::Clock::advance(10);  // its watch and fade end quietly
    platform::RunLoop::main().drainPosted();
    EXPECT_EQ(runs, 0);
}

// selftest() prints to stdout; rfind with position 0 only matches at the start, so this checks
// that the output begins with the PASS line.
TEST(PolishChipSelftest, PassesOnTheRealChip) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(PolishChip::selftest());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("PASS polish-chip: Undo, Tighten, See changes and \u2715 are 44pt and apart in all 8 shapes, words at ", 0), 0u)
        << out;
}

}  // namespace
}  // namespace murmelo
