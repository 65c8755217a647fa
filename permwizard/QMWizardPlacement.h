#pragma once
// Where the wizard window goes beside System Settings: the pure rule, in screen coordinates (origin
// bottom left, y up), that the wizard's step-aside uses.
#include "platform/Window.h"

#include <optional>

namespace murmelo::QMWizardPlacement {

constexpr double defaultGap = 16;

// The wizard's frame beside System Settings within the usable area `visible`: top aligned with
// System Settings (never above nor below the usable area), on the left when it fits, else on the
// right. None when the two do not overlap (nothing to move) or neither side has room.
std::optional<platform::Rect> sideBySide(const platform::Rect& wizard, const platform::Rect& settings,
                                         const platform::Rect& visible, double gap = defaultGap);

namespace Seams {
// Whether the rule first asks if the two windows overlap (a self-test decoy turns it off).
bool& overlapTest();
}  // namespace Seams

}  // namespace murmelo::QMWizardPlacement
