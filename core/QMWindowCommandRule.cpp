/*
 * Classifies a key-down as Command-W, Command-Q or neither, then turns that key together with the
 * menu, modal and front-window facts into a single action.
 */
#include "core/QMWindowCommandRule.h"

#include <algorithm>
#include <cctype>

namespace murmelo::QMWindowCommandRule {

Key key(const std::optional<std::string>& chars, uint64_t modifiers) {
    // Of shift, control, option and command, exactly Command must be held, so Command-Shift-W is
    // other, and no characters also gives other.
    if ((modifiers & kDeviceIndependentKeys) != kCommand || !chars) return Key::other;
    std::string lower = *chars;
    // Lowercasing lets an uppercase W or Q match too.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "w") return Key::closeWindow;
    if (lower == "q") return Key::quit;
    return Key::other;
}

bool itemCounts(bool isPerformClose, std::optional<bool> frontCloses) {
    // Only a performClose: item is refused, and only when the front window is known not to close,
    // so an unknown front lets every item count.
    return !(isPerformClose && frontCloses == false);
}

Action action(Key key, bool menuHandles, Front front, bool modal) {
    if (key == Key::other) return Action::passThrough;
    if (menuHandles) return Action::passThrough;
    // The menu is checked before the modal, so a menu item still wins; under a modal, Command-W
    // dismisses it and Command-Q is swallowed and never quits.
    if (modal) return key == Key::closeWindow ? Action::dismissModal : Action::swallow;
    if (key == Key::quit) return Action::quit;
    switch (front) {
        case Front::none: return Action::swallow;
        case Front::popover: return Action::dismissPopover;
        case Front::sheet: return Action::dismissSheet;
        case Front::window: return Action::closeWindow;
    }
    // Reached only for a value outside the listed fronts.
    return Action::swallow;
}

std::string name(Action a) {
    switch (a) {
        case Action::passThrough: return "passThrough";
        case Action::dismissPopover: return "dismissPopover";
        case Action::dismissSheet: return "dismissSheet";
        case Action::closeWindow: return "closeWindow";
        case Action::dismissModal: return "dismissModal";
        case Action::swallow: return "swallow";
        case Action::quit: return "quit";
    }
    return "?";
}

}  // namespace murmelo::QMWindowCommandRule
