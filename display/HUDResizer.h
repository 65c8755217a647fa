#pragma once
// Turns pointer travel into a proposed panel frame while an edge or corner is pulled. The resizer
// never sets the window's frame: its owner applies, adjusts or ignores each proposal.
#include <functional>
#include <memory>
#include <optional>

#include "display/Geometry.h"
#include "display/HUDEdges.h"
#include "platform/Window.h"

namespace murmelo {

// The proposal's rule; the self-test swaps in the old one to prove it catches it.
struct ResizeRules {
    bool keepOppositeSide = true;  // false: a left or bottom pull leaves the origin where it was
    bool holdMinimum = true;
};

class HUDResizer {
public:
    std::weak_ptr<platform::Window> window;
    std::function<Size()> minSize = [] { return Size{200, 50}; };
    std::function<void(const Rect&)> onResize;
    HUDEdges edges;
    std::optional<Point> startMouse;
    Rect startFrame;

    bool active() const { return startMouse.has_value(); }
    void begin(HUDEdges pulled);
    void drag();
    void end();

    static Rect propose(const Rect& from, HUDEdges edges, double dx, double dy, Size min, const ResizeRules& rules = {});
    // "hud-resize": prints one FAIL line per failed check, or the PASS line.
    static bool selftest(const ResizeRules& rules = {});
};

}  // namespace murmelo
