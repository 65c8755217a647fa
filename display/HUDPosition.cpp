/*
 * Maps each caption position to its settings title, its one-line description and the bottom-left
 * origin of a panel placed there. The return after each switch covers a value outside the three
 * cases.
 */
#include "display/HUDPosition.h"

namespace murmelo {

std::string title(HUDPosition p) {
    switch (p) {
        case HUDPosition::bottom: return "Bottom";
        case HUDPosition::top: return "Top";
        case HUDPosition::centre: return "Center";
    }
    return "Bottom";
}

std::string detail(HUDPosition p) {
    switch (p) {
        case HUDPosition::bottom: return "At the bottom of the screen, just above the Dock.";
        case HUDPosition::top: return "Under the menu bar.";
        case HUDPosition::centre: return "Hard to miss, and it covers what is behind it.";
    }
    return {};
}

Point origin(HUDPosition p, Size size, const Rect& frame, double bottomInset) {
    // Every position centres the panel across the frame, e.g. midX 720 and width 400 give x 520.
    // The top position then sits 24 points below the frame's top edge, since y grows upward.
    const double x = midX(frame) - size.width * 0.5;
    switch (p) {
        case HUDPosition::bottom: return {x, minY(frame) + bottomInset};
        case HUDPosition::top: return {x, maxY(frame) - size.height - 24};
        case HUDPosition::centre: return {x, midY(frame) - size.height * 0.5};
    }
    return {x, minY(frame)};
}

}  // namespace murmelo
