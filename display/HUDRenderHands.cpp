// The interaction renders: the caption in the states a person acts on (live buttons, canceled with
// Undo, the history drawer, a reading size, drafts) and each pill's canceled notice, each drawn,
// written and checked: the words wrap, clear the buttons and keep their end, ✕ stands beside Undo, a
// big panel shows the whole dictation, a draft's words clear its controls, a squeezed draft recovers.
#include "display/HUDRender.h"

#include "core/Prefs.h"
#include "delivery/DraftController.h"
#include "display/CompactHUDView.h"
#include "display/HUD.h"
#include "display/HUDHistoryView.h"
#include "display/HUDPanel.h"
#include "platform/RunLoop.h"
#include "platform/System.h"

#include <iostream>

namespace murmelo::HUDRender {

namespace {
void say(const std::string& line) { std::cout << line << std::endl; }

// The short utterance shared by the live-buttons and history cases.
const std::string memo = "Let's move the board memo to Thursday.";

// Five copies of one long sentence, enough text that the 900x420 reading panel is tested for
// showing all of it.
std::string readingText() {
    std::string text;
    for (int i = 0; i < 5; ++i)
        text += "Following up on the note conversion, I want to confirm the discount audit finding before the board "
                "memo goes out. ";
    return text;
}

// The draft's format hook returns each piece unchanged, so the drawn draft shows the words exactly
// as given.
void openDraft(HUD& h) {
    h.beginDraft([](DraftController& d) { d.format = [](const std::string& piece, const std::string&) { return piece; }; });
}

struct Case {
    const char* name;
    bool everySize;  // drawn at small and large too, not only at medium
    void (*setUp)(HUD&);
};

// Only 06 and 07 are drawn at every size; the other six are drawn at medium only. That makes 12
// pictures per appearance and 24 in all.
const Case cases[] = {
    {"06-live-buttons", true,
     [](HUD& h) {
         h.setLive(true);
         h.update(memo);
     }},
    {"07-canceled", true, [](HUD& h) { h.showCanceled([] {}); }},
    {"08-history", false,
     [](HUD& h) {
         h.update(memo);
         h.toggleHistory();
     }},
    {"09-reading", false,
     [](HUD& h) {
         h.update(readingText());
         const Rect f = h.panel ? h.panel->frame() : Rect{};
         // Keeps the panel's top edge where it was while making it 420 tall. With y 100 and height
         // 80, maxY is 180 and the new y is -240.
         h.resize({f.x, maxY(f) - 420, 900, 420});
     }},
    {"10-draft", false,
     [](HUD& h) {
         h.setLive(true);
         openDraft(h);
         // When beginDraft made no draft, the case returns early, and the checks still run on
         // whatever the HUD shows.
         if (!h.draft) return;
         h.draft->update("I think we should probably ship it on Thursday. Then we can tell the board and",
                         {"I think we should probably ship it on Thursday."});
         h.draft->applyTidy(1, "I think we should probably ship it on Thursday.",
                            "I think we should probably release it on Thursday.");
     }},
    {"11-draft-ready", false,
     [](HUD& h) {
         openDraft(h);
         if (!h.draft) return;
         h.draft->update("", {"so I think we should probably ship it on thursday.", "then we tell the board."});
         h.draft->replaceUtterance("I think we should probably release it on Thursday. Then we will tell the board.",
                                   "So I think we should probably ship it on Thursday. Then we tell the board.");
         h.draftReady();
     }},
    {"12-draft-minimized", false,
     [](HUD& h) {
         openDraft(h);
         if (!h.draft) return;
         h.draft->update("", {"We ship it Friday.", "Then we tell the board."});
         h.toggleCompact();
         if (CompactHUDView* pill = h.compactView()) pill->stopAnimating();
         h.draftReady();
     }},
    {"13-draft-squeezed", false,
     [](HUD& h) {
         openDraft(h);
         if (!h.draft) return;
         h.draft->update("", {"How well does this work now, and why isn't it giving me the ability to minimize it?"});
         // Squeezes the draft to a 90x900 column. captionChecks then expects at least
         // draftMinWidth of width, and a height no greater than the width.
         if (h.panel) h.panel->setContentSize({90, 900});
     }},
};

// The caption checks, in order; answers whether all passed.
bool captionChecks(const HUD& h, const std::string& where, const std::string& c) {
    bool ok = true;
    // Prints the failure and keeps going, so every failed check of a case is reported, not only
    // the first.
    auto check = [&](bool passes, const char* message) {
        if (passes) return;
        say("FAIL " + where + message);
        ok = false;
    };
    check(h.labelWraps(), ": the words draw on one line instead of wrapping");
    if (c == "07-canceled") check(h.dismissShowsBesideUndo(), ": no \u2715 beside Undo, or it sits on Undo");
    check(h.labelClearsButtons(), ": the words run under the buttons");
    check(!h.labelOverflowsPanel(), ": the words spill or lose their end");
    if (c == "09-reading") check(h.showsTheWholeUtterance(), ": the big panel still cuts the dictation");
    // Applies to every case whose name contains "draft": 10 through 13.
    if (c.find("draft") != std::string::npos) check(h.draftControlsClear(), ": the draft's words and buttons overlap");
    if (c == "13-draft-squeezed") {
        const double width = h.panel ? h.panel->frame().width : 0;
        // The 0.5 tolerances allow for half-point rounding of the frame.
        check(width >= HUD::draftMinWidth - 0.5, ": a draft stayed squeezed into a column");
        if (h.panel)
            check(h.panel->frame().height <= h.panel->frame().width + 0.5,
                  ": a squeezed draft came back as a tall, empty sliver");
    }
    return ok;
}
}  // namespace

// `dark` empty leaves the record's appearance as it is. The run loop runs for 0.2 s before
// drawing, and only the written picture earns a PASS line.
bool shoot(HUD& hud, const std::string& name, std::optional<bool> dark, const std::string& folder) {
    const std::string where = "hud-render/" + name;
    QWidget* view = hud.renderableView();
    if (!view) {
        say("FAIL " + where + ": no content view");
        return false;
    }
    if (dark && hud.panel) hud.panel->record()->darkAppearance = *dark;
    platform::RunLoop::main().runFor(0.2);
    const QImage image = snapshot(view);
    if (image.isNull()) {
        say("FAIL " + where + ": no bitmap");
        return false;
    }
    const auto data = png(image);
    if (!data || !write(folder, name, *data)) {
        say("FAIL " + where + ": no PNG");
        return false;
    }
    say("PASS " + where + ": " + std::to_string(image.width()) + "x" + std::to_string(image.height()) + " -> hud-" +
        name + ".png");
    return true;
}

bool renderHands(const std::string& folder) {
    HUDHistoryView::fixture = HUDHistoryView::sampleEntries();
    Prefs::setHudStyle(HUDStyle::caption);
    Prefs::setHudShowsText(true);
    Prefs::setHudShowsMeter(true);
    const bool darkBefore = platform::System::darkAppearance();
    bool ok = true;
    for (const bool dark : {false, true}) {
        // The display's views take their colours from the appearance as they are built.
        platform::System::setDarkAppearance(dark);
        for (HUDSize size : {HUDSize::small, HUDSize::medium, HUDSize::large}) {
            Prefs::setHudSize(size);
            for (const Case& c : cases) {
                if (!c.everySize && size != HUDSize::medium) continue;
                const std::string name = std::string(dark ? "dark" : "light") + "-" + rawValue(size) + "-" + c.name;
                HUD hud;
                hud.show();
                c.setUp(hud);
                const bool made = shoot(hud, name, dark, folder);
                // captionChecks is called first, so its checks run and report even when the
                // picture was not made.
                ok = captionChecks(hud, "hud-render/" + name, c.name) && made && ok;
                hud.endDraft();
                hud.hideNow();
                // Resets the style to caption before the next case's HUD is built.
                Prefs::setHudStyle(HUDStyle::caption);
            }
        }
    }
    platform::System::setDarkAppearance(darkBefore);

    // The canceled notice is drawn for each compact style at each size, in the current appearance.
    // The label must fit beside Undo, and the ✕ must stand beside it.
    for (HUDStyle style : {HUDStyle::caption, HUDStyle::ribbon, HUDStyle::orb}) {
        if (!isCompact(style)) continue;
        for (HUDSize size : {HUDSize::small, HUDSize::medium, HUDSize::large}) {
            Prefs::setHudStyle(style);
            Prefs::setHudSize(size);
            const std::string name = "compact-" + rawValue(style) + "-" + rawValue(size) + "-canceled";
            HUD hud;
            hud.show();
            if (CompactHUDView* pill = hud.compactView()) pill->stopAnimating();
            hud.showCanceled([] {});
            const bool made = shoot(hud, name, std::nullopt, folder);
            bool fits = true;
            if (hud.labelOverflowsPanel()) {
                say("FAIL hud-render/" + name + ": Canceled does not fit beside Undo");
                fits = false;
            }
            if (!hud.dismissShowsBesideUndo()) {
                say("FAIL hud-render/" + name + ": no \u2715 beside Undo, or it runs out of the pill");
                fits = false;
            }
            ok = made && fits && ok;
            hud.hide();
        }
    }
    // Cleared so HUDs built after this render show no sample history.
    HUDHistoryView::fixture.reset();
    return ok;
}

}  // namespace murmelo::HUDRender
