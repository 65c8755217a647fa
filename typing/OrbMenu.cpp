/*
 * Shows one small card of action rows next to the orb and closes it on any press outside it.
 * show() first closes any previous card, then builds the rows from the caller's callbacks and
 * sizes the panel to the view. It places the panel with origin() on the screen the orb is on and
 * installs two press monitors, whose tokens close() later removes. Closed panels are handed to
 * retired_ rather than destroyed in place.
 */
#include "typing/OrbMenu.h"

#include "typing/ImproveHotkey.h"

#include <algorithm>
#include <string>

#include "delivery/TypeAssistPrefs.h"
#include "display/ViewInk.h"
#include "platform/AppWindow.h"
#include "platform/LocalEvents.h"
#include "platform/Screens.h"
#include "polishview/PolishPanel.h"
#include "typing/OrbPanel.h"
#include "typing/MurmeloOrb.h"
#include "typing/OrbMenuView.h"

namespace murmelo {

namespace {
bool meets(const platform::Rect& a, const platform::Rect& b) {
    return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < b.x + b.width && b.x < a.x + a.width &&
           a.y < b.y + b.height && b.y < a.y + a.height;
}
}  // namespace

OrbMenu& OrbMenu::shared() {
    static OrbMenu* menu = new OrbMenu();  // lives as long as the process
    return *menu;
}

OrbMenu::OrbMenu() : retired_(std::make_unique<RetiredPanels>()) {}

OrbMenu::~OrbMenu() {
    *alive_ = false;
    for (uint64_t t : monitors_) platform::LocalEvents::removeMonitor(t);
}

// Right-aligned with the button and placed gap beyond its top edge, falling back to the other side
// when that would cross the top margin, then clamped onto the screen. E.g. a 280 wide card beside
// {1380, 120, 34, 34} gets x = 1380 + 34 - 280 = 1134. Beside {600, 850, 34, 34} on a 900 high
// screen it would cross the top, so y = 850 - gap - 170.
platform::Point OrbMenu::origin(double w, double h, const platform::Rect& b, const platform::Rect& s) {
    double x = b.x + b.width - w;
    double y = b.y + b.height + gap;
    if (y + h > s.y + s.height - margin) y = b.y - gap - h;
    // Min after max: on a screen narrower than the card, the far margin wins.
    x = std::min(std::max(x, s.x + margin), s.x + s.width - w - margin);
    y = std::min(std::max(y, s.y + margin), s.y + s.height - h - margin);
    return {x, y};
}

platform::Rect OrbMenu::screenFor(const platform::Rect& orb) {
    // The full frame finds the screen, but its visible frame is returned; if no screen touches the
    // orb, the main screen is used, then the assumed one.
    for (const platform::Screen& s : platform::Screens::all())
        if (meets(s.frame, orb)) return s.visibleFrame;
    if (const auto main = platform::Screens::main()) return main->visibleFrame;
    return MurmeloOrb::assumedScreen;
}

void OrbMenu::close() {
    for (uint64_t t : monitors_) platform::LocalEvents::removeMonitor(t);
    monitors_.clear();
    view_ = nullptr;
    // A row of the card may be running this very close: the panel goes after the call stack.
    if (panel_) retired_->retire(std::move(panel_));
}

void OrbMenu::show(const platform::Rect& beside, int64_t saved, std::function<void()> recall,
                   std::function<void()> open, std::function<void()> hide) {
    // Only one card exists at a time; a previous one is closed and its panel retired.
    close();
    const std::string improveDetail = "Or press " + TypeAssistPrefs::shownPolishLabel() + " in any app";
    std::vector<OrbMenuView::Row> rows;
    rows.push_back(OrbMenuView::Row::make("wand.and.stars", "Improve the selected text", improveDetail, true, [] {
        // Looks up the shared orb at press time, so whatever improveSelection is set then is used.
        if (auto& improve = MurmeloOrb::shared().improveSelection) improve();
    }, false));
    rows.push_back(OrbMenuView::Row::make("arrow.uturn.backward.circle", "Bring back the last suggestion",
                                          saved != 0 ? std::to_string(saved) + " saved, step back with the arrows"
                                                     : "Nothing suggested yet",
                                          saved > 0, std::move(recall), false));
    rows.push_back(OrbMenuView::Row::make("text.bubble", "Open Murmelo", "Dictations, dictionary and settings", true,
                                          std::move(open), false));
    rows.push_back(OrbMenuView::Row::make("eye.slash", "Hide this button", "Bring it back in Transforms, under As you type",
                                          true, std::move(hide), true));

    const std::weak_ptr<bool> alive = alive_;
    auto* view = new OrbMenuView(saved, std::move(rows), [this, alive] {
        if (!alive.expired()) close();
    }, ViewInk::dark());
    // The view's fitting size sets both the panel's size and the size handed to origin().
    const QSizeF fit = view->fittingSize();

    // The panel never becomes key, so its buttons must act on the first press.
    const PanelSettings s = orbPanelSettings(panelClass, level, collectionBehavior, hostClass);
    panel_ = std::make_unique<PolishPanel>(fit.width(), fit.height(), s);
    panel_->setContent(view);
    view_ = view;
    const platform::Point at = origin(fit.width(), fit.height(), beside, screenFor(beside));
    panel_->setFrameOrigin(at.x, at.y);
    panel_->orderFrontRegardless();

    const std::vector<platform::AppEventType> presses = {platform::AppEventType::leftMouseDown,
                                                         platform::AppEventType::rightMouseDown};
    // Presses in other applications close the card.
    monitors_.push_back(platform::LocalEvents::addGlobalMouseMonitor(presses, [this, alive](const platform::MouseEvent&) {
        if (!alive.expired()) close();
    }));
    const int own = panel_->record()->windowNumber();
    monitors_.push_back(platform::LocalEvents::addMouseMonitor(
        presses, [this, alive, own](const platform::MouseEvent& e) -> std::optional<platform::MouseEvent> {
            // Presses in this application's windows close the card unless they land on the card
            // itself, compared by window number.
            if (!alive.expired() && e.windowNumber != own) close();
            return e;  // the press goes on: a click on the orb still acts
        }));
}

}  // namespace murmelo
