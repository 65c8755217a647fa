/*
 * Computes the wizard's frame beside System Settings; the overlap check can be switched off
 * through one static flag that every later call to `sideBySide` reads.
 */
#include "permwizard/QMWizardPlacement.h"

#include <algorithm>

namespace murmelo::QMWizardPlacement {

namespace {
// Rectangles with an area in common; an empty or unsound one (zero, negative or not a number) never overlaps.
bool intersects(const platform::Rect& a, const platform::Rect& b) {
    if (!(a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0)) return false;
    return std::max(a.x, b.x) < std::min(a.x + a.width, b.x + b.width) &&
           std::max(a.y, b.y) < std::min(a.y + a.height, b.y + b.height);
}
}  // namespace

// The flag starts on, and callers change it by writing through the returned reference.
bool& Seams::overlapTest() {
    static bool on = true;
    return on;
}

std::optional<platform::Rect> sideBySide(const platform::Rect& wizard, const platform::Rect& settings,
                                         const platform::Rect& visible, double gap) {
    if (Seams::overlapTest() && !intersects(wizard, settings)) return std::nullopt;
    // Example: visible y 0, height 900; Settings y 100, height 600 gives top 700; a wizard 800
    // high gets y max(-100, 0) = 0.
    const double top = std::min(visible.y + visible.height, settings.y + settings.height);
    const double y = std::max(top - wizard.height, visible.y);
    const double left = settings.x - gap - wizard.width;
    // The left side is tried first and fits only when the wizard's left edge stays inside the
    // usable area.
    if (visible.x <= left) return platform::Rect{left, y, wizard.width, wizard.height};
    const double right = settings.x + settings.width + gap;
    if (right + wizard.width <= visible.x + visible.width) return platform::Rect{right, y, wizard.width, wizard.height};
    return std::nullopt;
}

}  // namespace murmelo::QMWizardPlacement
