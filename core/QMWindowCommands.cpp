/*
 * Installs one local key-down monitor that carries out Command-W and Command-Q when the main menu
 * would not handle them. handle picks a target (the modal window, else the key window, else the
 * event's window), asks menuHandles to search the main menu and its submenus for a matching item,
 * and lets the rule pick the action. The monitor token lives in a function-local static, so a
 * second install does nothing. Consumed events give nothing back, and passed events come back
 * unchanged.
 */
#include "core/QMWindowCommands.h"

#include <algorithm>
#include <cctype>

#include "platform/Application.h"
#include "platform/RunLoop.h"

namespace murmelo::QMWindowCommands {
namespace {

// Holds the monitor token, which install sets once and nothing here ever clears.
std::optional<uint64_t>& monitor() {
    static std::optional<uint64_t> m;
    return m;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool search(QMWindowCommandRule::Key key, platform::Menu& menu, std::optional<bool> frontCloses) {
    menu.update();
    // Only close or quit get here, because other keys leave handle early, so any key but close
    // searches for q.
    const std::string wanted = key == QMWindowCommandRule::Key::closeWindow ? "w" : "q";
    for (const auto& item : menu.items()) {
        // An item matches when it is no separator, its key is w or q in any case, its modifiers
        // are exactly Command, it is enabled, it is visible or allowed when hidden, and it has an
        // action.
        const bool matches = !item->separator && lower(item->keyEquivalent) == wanted &&
                             (item->keyEquivalentModifierMask & QMWindowCommandRule::kDeviceIndependentKeys) ==
                                 QMWindowCommandRule::kCommand &&
                             item->enabled && (!item->hidden || item->allowsKeyEquivalentWhenHidden) &&
                             !item->action.empty();
        if (matches && QMWindowCommandRule::itemCounts(item->action == "performClose:", frontCloses)) return true;
        if (item->submenu) {
            // An empty submenu is asked to fill itself through its delegate before the search
            // enters it, so a submenu built on demand still counts.
            if (item->submenu->items().empty()) {
                platform::MenuTarget* d = item->submenu->delegate();
                if (d && d->respondsToMenuNeedsUpdate()) d->menuNeedsUpdate(*item->submenu);
            }
            if (search(key, *item->submenu, frontCloses)) return true;
        }
    }
    return false;
}

}  // namespace

void install() {
    if (monitor()) return;
    monitor() = platform::LocalEvents::addKeyDownMonitor(
        [](const platform::AppKeyEvent& e) -> std::optional<platform::AppKeyEvent> {
            // Events off the main thread pass through untouched.
            if (!platform::RunLoop::isMainThread()) return e;
            return handle(e);
        });
}

bool installed() { return monitor().has_value(); }

std::optional<platform::AppKeyEvent> handle(const platform::AppKeyEvent& event) {
    using namespace QMWindowCommandRule;
    const Key key = QMWindowCommandRule::key(event.charactersIgnoringModifiers, event.modifierFlags);
    if (key == Key::other) return event;
    platform::AppWindow* modal = platform::AppWindows::modalWindow();
    platform::AppWindow* target = modal ? modal : platform::AppWindows::keyWindow();
    if (!target) target = event.window();
    const bool handles = menuHandles(key, platform::MainMenu::get(), target);
    const Action a = action(key, handles, kind(target), modal != nullptr);
    if (a == Action::passThrough) return event;
    // The repeat check comes after the pass-through check, so repeats the menu handles still reach
    // it, while other repeats are dropped without acting.
    if (event.isARepeat) return std::nullopt;  // holding the keys acts once
    switch (a) {
        case Action::quit: platform::Application::shared().terminate(); break;
        case Action::swallow: break;
        // The rule chooses dismissModal only when a modal window was found, so this pointer is
        // set.
        case Action::dismissModal: dismissModal(*modal); break;
        case Action::closeWindow:
            if (target) close(*target);
            break;
        case Action::dismissPopover:
            if (target) dismiss(*target, false);
            break;
        case Action::dismissSheet:
            if (target) dismiss(*target, true);
            break;
        case Action::passThrough: break;
    }
    return std::nullopt;
}

bool menuHandles(QMWindowCommandRule::Key key, const std::shared_ptr<platform::Menu>& menu, platform::AppWindow* front) {
    if (!menu) return false;
    std::optional<bool> frontCloses;
    // With no front window frontCloses stays empty, and every matching item then counts.
    if (front)
        frontCloses = (front->styleMask() & platform::WindowStyle::closable) != 0 || overridesPerformClose(*front);
    return search(key, *menu, frontCloses);
}

QMWindowCommandRule::Front kind(platform::AppWindow* w) {
    using F = QMWindowCommandRule::Front;
    if (!w) return F::none;
    // A window with a performClose override counts as a plain window even when it is a sheet or a
    // popover.
    if (overridesPerformClose(*w)) return F::window;
    if (w->sheetParent()) return F::sheet;
    // A popover is recognised only by "Popover" in its class name.
    if (w->className().find("Popover") != std::string::npos) return F::popover;
    return F::window;
}

bool overridesPerformClose(const platform::AppWindow& w) { return static_cast<bool>(w.performCloseOverride); }

void close(platform::AppWindow& w) {
    if ((w.styleMask() & platform::WindowStyle::closable) || overridesPerformClose(w)) {
        w.performClose();
        return;
    }
    // A non-closable window closes only if its delegate agrees and its first responder resigns,
    // and it is kept alive after closing.
    if (w.delegateShouldClose && !w.delegateShouldClose(w)) return;
    if (!w.firstResponderResigns) return;
    w.setReleasedWhenClosed(false);
    w.close();
}

void dismissModal(platform::AppWindow& w) {
    if ((w.styleMask() & platform::WindowStyle::closable) || overridesPerformClose(w)) {
        w.performClose();
        return;
    }
    // Without a close route, the first enabled button with the Escape key equivalent, found
    // depth-first, is clicked, and with none nothing happens.
    if (platform::View* button = escapeButton(w.contentView())) button->performClick();
}

platform::View* escapeButton(platform::View* view) {
    if (!view) return nullptr;
    if (view->isButton && view->keyEquivalent == "\x1b" && view->enabled) return view;
    for (const auto& sub : view->subviews())
        if (platform::View* found = escapeButton(sub.get())) return found;
    return nullptr;
}

void dismiss(platform::AppWindow& w, bool sheet) {
    // Whatever takes cancelOperation: along the responder chain wins first, and otherwise a hidden
    // window is left alone.
    if (platform::Actions::sendToChain("cancelOperation:")) return;
    if (!w.isVisible()) return;
    if (sheet && w.sheetParent()) {
        // A sheet that has a parent is ended through that parent with code 0, and anything else is
        // just ordered out.
        w.sheetParent()->endSheet(w, 0);
        return;
    }
    w.orderOut();
}

}  // namespace murmelo::QMWindowCommands
