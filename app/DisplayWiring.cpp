/*
 * Connects the session's display hooks to one recording display (HUD) and one recovery card, both
 * made on first use and kept in a single static Shown. wireDisplay stores the session's actions
 * and fills the SessionDisplayHooks, SessionHooks and HUDNeighbours seams with closures. Those
 * closures reach the HUD through hud(), which builds it when it is missing. The HUD's buttons look
 * up the stored actions each time they fire. unwireDisplay clears every seam before it destroys
 * the HUD and the card, so no hook is left pointing at a display that is gone.
 */
#include "app/DisplayWiring.h"

#include <memory>

#include "delivery/DraftController.h"
#include "delivery/RecoveryPanel.h"
#include "display/HUD.h"
#include "display/HUDPanel.h"
#include "format/Formatter.h"
#include "platform/Screens.h"
#include "polish/PolishHere.h"
#include "polish/PolishPrefs.h"
#include "polishview/PolishDisplay.h"
#include "session/SessionDisplayHooks.h"
#include "session/SessionHooks.h"

namespace murmelo {

namespace {
// The one display, card and action set. hud and card stay null until first needed and are reset by
// unwireDisplay.
struct Shown {
    std::unique_ptr<HUD> hud;
    std::unique_ptr<RecoveryPanel> card;
    DisplayActions actions;
};
Shown& shown() {
    static Shown s;
    return s;
}

HUD& hud() {
    Shown& s = shown();
    // The HUD's four callbacks look up shown().actions when a button fires, not when the HUD is
    // built. Actions stored by a later wireDisplay therefore take effect, and an unset action
    // makes its button do nothing.
    if (!s.hud) {
        s.hud = std::make_unique<HUD>();
        s.hud->onCancel = [] {
            if (shown().actions.cancel) shown().actions.cancel();
        };
        s.hud->onConfirm = [] {
            if (shown().actions.confirm) shown().actions.confirm();
        };
        s.hud->onSubmitDraft = [] {
            if (shown().actions.submitDraft) shown().actions.submitDraft();
        };
        s.hud->onInsert = [](const std::string& text) {
            if (shown().actions.insert) shown().actions.insert(text);
        };
    }
    return *s.hud;
}

// The place the display's "Polish here" menu is about: noted as the menu opens, read again once its
// page-host read has finished.
std::shared_ptr<PolishHere>& menuPlace() {
    // Null until the menu first opens. Each placeBegin replaces it, and unwireDisplay resets it.
    static std::shared_ptr<PolishHere> place;
    return place;
}

HUDNeighbours::Place describe(const PolishHere& here) {
    HUDNeighbours::Place p;
    if (here.pid) p.pid = *here.pid;
    p.bundle = here.bundle;
    p.key = here.key();
    p.name = here.name();
    p.level = rawValue(here.level(PolishPrefs::plan(Formatter::load())));
    return p;
}

void wirePlaceMenu() {
    HUDNeighbours::placeBegin = []() -> std::optional<HUDNeighbours::Place> {
        menuPlace() = PolishHere::begin();
        return describe(*menuPlace());
    };
    // With no place noted there is nothing to wait for, so the read counts as done.
    HUDNeighbours::placeDone = [] { return !menuPlace() || menuPlace()->done(); };
    HUDNeighbours::placeNow = []() -> std::optional<HUDNeighbours::Place> {
        if (!menuPlace()) return std::nullopt;
        return describe(*menuPlace());
    };
    // The place's own level, saved under the one lock so a change made meanwhile by another writer stays.
    HUDNeighbours::setPlaceLevel = [](const std::string& level, const std::string& key) {
        const auto chosen = polishLevelFromRaw(level);
        // An unrecognised level string or an empty key returns false before the configuration is
        // touched.
        if (!chosen || key.empty()) return false;
        try {
            Formatter::update([&](FormatterConfig& config) { PolishPrefs::set(chosen, key, config); });
        } catch (...) {
            return false;
        }
        return true;
    };
}

bool pointerIn(const Rect& r) {
    const platform::Point p = platform::Screens::mouseLocation();
    // The rectangle is half-open: for x=10 and width=100, a pointer at x=10 is inside and one at
    // x=110 is outside.
    return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}
}  // namespace

void wireDisplay(DisplayActions actions) {
    shown().actions = std::move(actions);
    using D = SessionDisplayHooks;
    D::show = [] { hud().show(); };
    D::hide = [] { hud().hide(); };
    D::finishHide = [] { hud().finishHide(); };
    D::deferHide = [] { hud().deferHide(); };
    D::restThenHide = [] { hud().restThenHide(); };
    D::setLive = [](bool on) { hud().setLive(on); };
    D::showCanceled = [](std::function<void()> undo) { hud().showCanceled(std::move(undo)); };
    // These queries call hud(), so asking about visibility or the pointer builds the HUD if it is
    // missing. They report false while the HUD has no panel.
    D::visible = [] { return hud().panel && hud().panel->visible(); };
    D::offscreen = [] { return HUD::offscreen; };
    D::historyOpen = [] { return hud().historyOpen; };
    D::pointerInside = [] { return hud().panel && pointerIn(hud().panel->frame()); };
    D::compact = [] { return !hud().compact.isNull(); };
    D::level = [](float v) { hud().update(v); };
    D::beginDraft = [](D::DraftFormat format, D::DraftTidy tidy) {
        // format and tidy are captured by value and applied to the DraftController by the closure
        // that beginDraft is given.
        hud().beginDraft([format, tidy](DraftController& d) {
            d.format = format;
            d.tidy = tidy;
        });
    };
    D::draft = [] { return hud().draft; };
    D::endDraft = [] { hud().endDraft(); };
    D::draftWaiting = [] { return hud().draftWaiting; };
    D::setDraftWaiting = [](bool on) { hud().draftWaiting = on; };
    D::bringDraftForward = [] {
        HUD& h = hud();
        h.syncDraftPill();
        h.refreshButtons();
        h.layoutCaption();
        if (h.panel) h.panel->orderFront();
    };
    D::recoveryShow = [](const std::string& words) {
        Shown& s = shown();
        // The card is built on the first recovery and reused for every later one.
        if (!s.card) s.card = std::make_unique<RecoveryPanel>();
        s.card->show(words);
    };
    SessionHooks::hudUpdate = [](const std::string& text) { hud().update(text); };
    SessionHooks::hudFinishing = [](const std::string& text) { hud().finishing(text); };
    SessionHooks::hudRest = [] { hud().rest(); };
    // The after-polish chip and the what-changed panel stand beside the display's pill; the pill's menu
    // shows and sets the polish level of the place in front.
    PolishDisplay::install();
    wirePlaceMenu();
    SessionHooks::polishChipShow = [](const SessionHooks::ChipShow& c) {
        // Both the chip and the changes panel take their position from the pill's current frame,
        // read at each show; the chip gets it converted to a QRectF.
        const Rect f = hud().pillFrame();
        HUDNeighbours::chipShow({c.words, QRectF(f.x, f.y, f.width, f.height), HUD::offscreen, c.undo, c.changes,
                                 c.tighten, {}, c.seconds});
    };
    SessionHooks::polishChipGeneration = [] { return static_cast<int>(PolishDisplay::chip().generation()); };
    SessionHooks::polishChangesShow = [](const SessionHooks::ChangesShow& c) {
        const Rect f = hud().pillFrame();
        PolishDisplay::changes().show({c.said, c.polished, c.title, {f.x, f.y, f.width, f.height}, HUD::offscreen,
                                       c.keep, c.useMine});
    };
}

void unwireDisplay() {
    // The hooks are cleared first and the HUD and card destroyed last, so nothing wired here can
    // reach the display while it is being torn down.
    SessionDisplayHooks::reset();
    // Every session hook the wiring set goes with it: none may reach a display that has ended.
    SessionHooks::hudUpdate = nullptr;
    SessionHooks::hudFinishing = nullptr;
    SessionHooks::hudRest = nullptr;
    SessionHooks::polishChipShow = nullptr;
    SessionHooks::polishChipGeneration = nullptr;
    SessionHooks::polishChangesShow = nullptr;
    PolishDisplay::uninstall();
    HUDNeighbours::placeBegin = nullptr;
    HUDNeighbours::placeDone = nullptr;
    HUDNeighbours::placeNow = nullptr;
    HUDNeighbours::setPlaceLevel = nullptr;
    menuPlace().reset();
    shown().hud.reset();
    shown().card.reset();
}

}  // namespace murmelo
