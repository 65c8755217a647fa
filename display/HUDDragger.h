#pragma once
// Moves the display by a press anywhere on its face: a travel of 3 points makes the press a drag; the
// release snaps the panel to the nearest anchor spot (remembered in the settings) with a short
// ease-out, or, while the owner says the panel is free, only pulls it back inside the screen.
// Positions are read from the pointer's current screen location, not from the event.
#include <functional>
#include <memory>
#include <optional>

#include "core/PrefsEnums.h"
#include "display/Geometry.h"
#include "platform/Event.h"
#include "platform/Window.h"

namespace murmelo {

class HUDDragger {
public:
    static constexpr double dragThreshold = 3;
    static constexpr double snapSeconds = 0.18;

    std::weak_ptr<platform::Window> window;
    std::function<bool()> free = [] { return false; };
    std::function<void(HUDAnchor)> onSnapped;
    std::optional<Point> startMouse;
    Point startOrigin;
    bool moved = false;
    std::function<void()> onBegan;

    bool dragging() const { return startMouse && moved; }

    void down(const platform::MouseEvent& e);
    void dragged(const platform::MouseEvent& e);
    // Whether the press was a drag (then the release is not a click).
    bool up(const platform::MouseEvent& e);
};

}  // namespace murmelo
