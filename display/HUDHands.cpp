// "hud-hands": the display's interaction self-test, offscreen: cancel then Undo, the drawer, the
// reading size, the pills' canceled notice, a draft folded into the pill and back, squeezing, and
// decoys that prove each check can fail.
#include "display/HUD.h"

#include "core/Prefs.h"
#include "delivery/DraftController.h"
#include "delivery/LiveWords.h"
#include "display/CaptionView.h"
#include "display/CompactHUDView.h"
#include "display/HUDHistoryView.h"
#include "display/HUDPanel.h"
#include "display/HUDSize.h"
#include "platform/Defaults.h"

#include <cmath>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace murmelo {

namespace {
// Puts back every setting the self-test touches, as it was (a missing key stays missing).
class SavedSettings {
public:
    // Reads each listed key as an optional, so a key that was absent is recorded as nullopt. It
    // also captures the three static test switches. It must be built before the self-test changes
    // any of them.
    SavedSettings() {
        auto& d = platform::Defaults::standard();
        for (const char* k : keys) saved_[k] = d.object(k);
        offscreen_ = HUD::offscreen;
        fixture_ = HUDHistoryView::fixture;
        forced_ = LiveWords::forced();
    }
    // Gives a key that had a value its value back and removes a key that was absent before. As a
    // local object it runs on every return path, so the test leaves no settings of its own behind.
    ~SavedSettings() {
        auto& d = platform::Defaults::standard();
        for (const auto& [k, v] : saved_) {
            if (v) d.set(k, *v);
            else d.remove(k);
        }
        HUD::offscreen = offscreen_;
        HUDHistoryView::fixture = fixture_;
        LiveWords::setForced(forced_);
    }

private:
    // Only these keys are put back on exit; any other setting the test changed would stay changed.
    static constexpr const char* keys[] = {"hudStyle", "hudSize", "hudShowsText", "hudShowsMeter", "hudCompactStyle"};
    std::map<std::string, std::optional<platform::DefaultsValue>> saved_;
    bool offscreen_ = false;
    std::optional<std::vector<TranscriptEntry>> fixture_;
    std::optional<bool> forced_;
};

// Gives a zero Size when the HUD has no panel, so a size check on a panel-less HUD compares
// against zero instead of dereferencing null.
Size sizeOf(const HUD& h) { return h.panel ? Size{h.panel->frame().width, h.panel->frame().height} : Size{}; }

// The baseline for the caption panel. It is applied again after the pill loop, which leaves the
// style set to the last pill.
void captionSettings() {
    Prefs::setHudStyle(HUDStyle::caption);
    Prefs::setHudSize(HUDSize::medium);
    Prefs::setHudShowsText(true);
    Prefs::setHudShowsMeter(true);
}
}  // namespace

// Runs offscreen with the sample drawer rows and forced live words. Each numbered block builds a
// fresh HUD, and every failure message is collected rather than stopping at the first. It returns
// true only when no check failed.
bool HUD::interactionSelftest() {
    // Must come first, so its destructor restores everything the lines below change, whichever way
    // the function returns.
    SavedSettings saved;
    HUD::offscreen = true;
    HUDHistoryView::fixture = HUDHistoryView::sampleEntries();
    LiveWords::setForced(true);
    captionSettings();
    std::vector<std::string> fails;
    // Records the message only when `ok` is false, so every later check still runs after an
    // earlier one fails.
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) fails.push_back(what);
    };
    const std::string memo = "Let's move the board memo to Thursday.";
    std::string sentence = "Following up on the note conversion before the board memo goes out. ";
    std::string longText;
    // Eight copies of the sentence. The reading-size block relies on this being too long to show
    // whole at medium size, and it checks that before trusting the result.
    for (int i = 0; i < 8; ++i) longText += sentence;

    {
        HUD hud;
        // 1. The words clear the buttons and wrap.
        hud.setLive(true);
        hud.show();
        hud.update(memo);
        check(hud.labelClearsButtons(), "the words and the buttons overlap");
        check(hud.labelWraps(), "the words stopped wrapping onto their second line");

        // 2. Cancel, then Undo.
        hud.setLive(false);
        // Set only by the delivery closure, so it shows whether Undo actually ran the delivery.
        bool delivered = false;
        hud.showCanceled([&] { delivered = true; });
        check(hud.canceled, "Cancel did not enter the canceled state");
        hud.undoPressed();
        check(delivered, "Undo did not run the delivery");
        check(!hud.canceled, "the canceled state stayed after Undo");
        // After Undo nothing is canceled, so this must report false. A check that always answered
        // true would be caught here.
        check(!hud.dismissShowsBesideUndo(), "decoy: a panel with nothing canceled reported an ✕ beside Undo");

        // 3. ✕ beside Undo, and what ✕ does.
        hud.show();
        // Must stay false: once ✕ has put the notice away, a later Undo must not run this
        // delivery.
        bool late = false;
        hud.showCanceled([&] { late = true; });
        check(hud.dismissShowsBesideUndo(), "the canceled notice has no ✕ beside Undo, or it sits on Undo");
        check(hud.labelClearsButtons(), "the canceled words run under Undo or its ✕");
        hud.dismissCanceled();
        check(!hud.canceled, "✕ left the canceled state up");
        check(!(hud.panel && hud.panel->visible()), "✕ left the panel on screen");
        hud.undoPressed();
        check(!late, "Undo still ran after ✕ put it away");
    }

    // 4. Each pill's canceled notice.
    for (HUDStyle style : {HUDStyle::ribbon, HUDStyle::orb}) {
        const std::string name = rawValue(style);
        Prefs::setHudStyle(style);
        HUD hud;
        hud.show();
        hud.showCanceled([] {});
        check(hud.dismissShowsBesideUndo(),
              "the " + name + " pill's canceled notice has no ✕ beside Undo, or it runs out of the pill");
        check(!hud.labelOverflowsPanel(), "the " + name + " pill's canceled words run under Undo or its ✕");
        hud.dismissCanceled();
        check(!hud.canceled, "✕ on the " + name + " pill left the canceled state up");
    }
    captionSettings();

    {
        HUD hud;
        // 5. The drawer opens, shows the sample rows, and closes back.
        hud.show();
        // The drawer adds HUDHistoryView::preferredHeight (270). Checking for at least 269 allows
        // a point of rounding.
        const double before = sizeOf(hud).height;
        hud.toggleHistory();
        check(hud.historyOpen, "the history drawer did not open");
        check(sizeOf(hud).height >= before + 269, "the panel did not grow for the drawer");
        check(hud.historyView && hud.historyView->rowCount() == int(HUDHistoryView::sampleEntries().size()),
              "the drawer shows no rows");
        hud.toggleHistory();
        // Closing the drawer must give back the starting height, within a point.
        check(std::fabs(sizeOf(hud).height - before) <= 1, "the drawer did not close back to the chosen size");

        // 6. Reading size.
        hud.show();
        hud.update(longText);
        check(!hud.showsTheWholeUtterance(),
              "a long dictation shows whole at the chosen size, so the reading test proves nothing");
        const Rect f = hud.panel ? hud.panel->frame() : Rect{};
        // A 1100 by 700 frame whose origin sits 700 below the old maxY, so the edge at maxY stays
        // where it was.
        hud.resize({f.x, maxY(f) - 700, 1100, 700});
        check(hud.resized, "pulling the panel bigger did not mark it resized");
        check(hud.showsTheWholeUtterance(), "the big panel does not show the whole dictation");
        check(!hud.labelOverflowsPanel(), "the big panel spills or loses the end");
        // A new show must drop the user's size. The width goes back to the medium panel width,
        // within a point, and `resized` is cleared.
        hud.show();
        check(std::fabs(sizeOf(hud).width - murmelo::panel(HUDSize::medium).width) <= 1 && !hud.resized,
              "the next dictation did not start back at the chosen size");
    }

    // 7. Decoys of the wrap and clearance checks.
    {
        HUD hud;
        hud.setLive(true);
        hud.show();
        hud.update(memo);
        // Decoy: once wrapping is turned off, labelWraps must answer false.
        hud.stopWrappingForTest();
        check(!hud.labelWraps(), "decoy: a label that no longer wraps was called fine");
    }
    {
        HUD hud;
        hud.setLive(true);
        hud.show();
        hud.update(memo);
        // Decoy: with the buttons covered, labelClearsButtons must answer false.
        hud.coverButtonsForTest();
        check(!hud.labelClearsButtons(), "decoy: words drawn over the buttons were called fine");
    }

    // 8. The drawer on a panel at reading size.
    {
        HUD hud;
        hud.show();
        const Rect f = hud.panel ? hud.panel->frame() : Rect{};
        // A reading-size frame of 600 by 420. Opening the drawer must add its 270 on top: 420 +
        // 270 = 690, and checking for at least 689 leaves a point of slack.
        hud.resize({f.x, maxY(f) - 420, 600, 420});
        hud.toggleHistory();
        check(sizeOf(hud).height >= 689, "opening the drawer on a reading-size panel squeezed the words");
        hud.toggleHistory();
        check(std::fabs(sizeOf(hud).height - 420) <= 1, "closing the drawer lost the reading size");
    }

    // 9. A draft folded into the pill and back.
    {
        // The fold in this block uses the ribbon as its compact style.
        Prefs::setHudCompactStyle(HUDStyle::ribbon);
        HUD hud;
        hud.setLive(true);
        hud.show();
        // The format callback returns each piece unchanged, so the draft's text is the raw pieces
        // it was given.
        hud.beginDraft([](DraftController& d) { d.format = [](const std::string& piece, const std::string&) { return piece; }; });
        if (hud.draft) hud.draft->update("", {"Let's move the board memo to Thursday and send the draft tonight."});
        check(hud.collapseShows(), "minimize is hidden on a draft");
        check(hud.draftControlsClear(), "the draft's words and buttons overlap");
        const std::string words = hud.draft ? hud.draft->fullText() : std::string();
        // Without words, the equality checks on the fold and the return would pass trivially.
        check(!words.empty(), "the draft fixture has no words, so the carry-over checks prove nothing");
        hud.toggleCompact();
        check(hud.draftInPill(), "minimize did not fold the draft into the pill");
        check(hud.draft && hud.draft->fullText() == words, "the words were lost folding into the pill");
        hud.setLive(false);
        // Ends live input and marks the draft ready, so it now waits for ✓ while folded into the
        // pill.
        hud.draftReady();
        check(!hud.labelOverflowsPanel(), "the waiting draft's message does not fit in the pill beside ✓ and ✕");
        const std::string ready = hud.draft ? hud.draft->fullText() : std::string();
        hud.toggleCompact();
        check(hud.draft && hud.caption && !hud.draftInPill(), "a click on the pill did not open the draft again");
        check(hud.draft && hud.draft->fullText() == ready && !ready.empty(), "the words were lost coming back from the pill");
        check(hud.draftWaiting, "the reopened draft stopped waiting for ✓");
        check(hud.draftControlsClear(), "the reopened draft's words and buttons overlap");

        // 10. Squeezing a draft.
        if (hud.panel) hud.panel->setContentSize({90, 900});
        Size s = sizeOf(hud);
        check(s.width >= draftMinWidth - 0.5, "a draft squeezed to 90pt wide from outside stayed that narrow");
        check(s.height <= s.width + 0.5, "a squeezed draft came back as a tall, empty sliver");
        check(s.width >= 619.5 && s.height <= hud.fitHeight() + 0.5, "a squeezed draft did not go back to its reading size");
        const Rect f = hud.panel ? hud.panel->frame() : Rect{};
        // The same squeeze, now as a corner drag to 100 by 900.
        hud.resize({f.x, maxY(f) - 900, 100, 900});
        s = sizeOf(hud);
        check(s.width >= draftMinWidth - 0.5, "a corner drag made a draft narrower than its minimum");
        check(s.height <= s.width + 0.5, "a corner drag made a short draft taller than it is wide");

        // 11. A long draft gets the height its words need.
        hud.beginDraft(nullptr);
        std::string piece;
        for (int i = 0; i < 30; ++i) piece += sentence;
        if (hud.draft) hud.draft->update("", {piece});
        check(hud.draft && hud.draft->fullText().size() > piece.size(), "the long draft fixture holds no more than its piece");
        const Rect g = hud.panel ? hud.panel->frame() : Rect{};
        // At 440 wide and 800 high, the long text must keep a height above 440. The
        // height-no-greater-than-width rule from the squeeze checks is not applied to a draft
        // whose words need the room.
        hud.resize({g.x, maxY(g) - 800, 440, 800});
        check(sizeOf(hud).height > 440, "a long draft was refused the height its words need");

        // 12. Decoys of the clamp and of the draft's controls.
        check(clamped({0, 0, 420, 900}, {420, 80}, 420.0, false, std::nullopt).height == 420,
              "decoy: the height cap let a 900pt sliver through");
        check(clamped({0, 0, 90, 900}, {0, 0}, std::nullopt, false, std::nullopt).width == 90,
              "decoy: a clamp with no minimum still widened the column");
        // Decoy: with the draft's buttons covered, draftControlsClear must answer false.
        hud.coverDraftButtonsForTest();
        check(!hud.draftControlsClear(), "decoy: Type it drawn over minimize was called fine");
    }

    // Prints every failure; the PASS line appears only when there were none.
    for (const auto& f : fails) std::cout << "FAIL hud-hands: " << f << "\n";
    if (fails.empty())
        std::cout << "PASS hud-hands: cancel then undo, drawer opens and closes, reading size shows it all and resets, "
                     "overlap decoy caught; a draft minimizes and comes back whole, and cannot be squeezed into a "
                     "column\n";
    return fails.empty();
}

}  // namespace murmelo
