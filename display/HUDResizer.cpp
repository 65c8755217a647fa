/*
 * Holds one resize gesture. `begin` records the pulled edges, the pointer and the window frame.
 * Each `drag` proposes a frame from the pointer's travel since `begin` and hands it to `onResize`.
 * `end` clears the start point, and that start point is what `active()` tests. `propose` is pure
 * arithmetic in a space where y grows upward, as the self-test's cases read. `selftest` runs
 * `propose` through fixed cases under the rules it is given.
 */
#include "display/HUDResizer.h"

#include "platform/Pointer.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

namespace murmelo {

void HUDResizer::begin(HUDEdges pulled) {
    edges = pulled;
    startMouse = platform::Pointer::location();
    auto w = window.lock();
    // With no live window, the start frame is empty and proposals grow from zero.
    startFrame = w ? w->frame() : Rect{};
}

void HUDResizer::drag() {
    // A drag with no `begin`, or with no listener, does nothing.
    if (!active() || !onResize) return;
    const Point p = platform::Pointer::location();
    onResize(propose(startFrame, edges, p.x - startMouse->x, p.y - startMouse->y, minSize()));
}

void HUDResizer::end() { startMouse.reset(); }

Rect HUDResizer::propose(const Rect& R, HUDEdges e, double dx, double dy, Size min, const ResizeRules& rules) {
    Rect out = R;
    // With `holdMinimum` off, sizes below the minimum, or even negative ones, pass through.
    const auto atLeast = [&](double v, double m) { return rules.holdMinimum ? std::max(v, m) : v; };
    if (e.contains(HUDEdges::right())) out.width = atLeast(R.width + dx, min.width);
    if (e.contains(HUDEdges::left())) {
        out.width = atLeast(R.width - dx, min.width);
        // The new x is the old right edge minus the new width, so the right side stays put. For
        // example, x 100, width 500 and dx -100 give width 600 and x 0, with the right edge still
        // at 600.
        out.x = rules.keepOppositeSide ? maxX(R) - out.width : R.x;
    }
    if (e.contains(HUDEdges::top())) out.height = atLeast(R.height + dy, min.height);
    if (e.contains(HUDEdges::bottom())) {
        out.height = atLeast(R.height - dy, min.height);
        // With y upward, maxY is the top, so a bottom pull keeps the top fixed and moves the
        // origin.
        out.y = rules.keepOppositeSide ? maxY(R) - out.height : R.y;
    }
    return out;
}

bool HUDResizer::selftest(const ResizeRules& rules) {
    std::vector<std::string> fails;
    const Rect R{100, 100, 500, 80};
    const Size min{280, 80};
    {
        const Rect r = propose(R, HUDEdges::left(), -100, 0, min, rules);
        if (r.width != 600 || maxX(r) != maxX(R)) fails.push_back("pulling the left edge moved the right edge");
    }
    {
        const Rect r = propose(R, HUDEdges::right() | HUDEdges::top(), 50, 200, min, rules);
        if (r.width != 550 || r.height != 280 || r.y != R.y) fails.push_back("pulling the top-right corner moved the bottom");
    }
    {
        const Rect r = propose(R, HUDEdges::left() | HUDEdges::bottom(), 0, -150, min, rules);
        if (r.height != 230 || maxY(r) != maxY(R)) fails.push_back("pulling the bottom edge down did not grow it downward");
    }
    {
        // A travel of 400 would leave width 100. It is clamped to 280, and x becomes 600 minus
        // 280, which is 320.
        const Rect r = propose(R, HUDEdges::left(), 400, 0, min, rules);
        if (r.width != 280 || maxX(r) != maxX(R))
            fails.push_back("a left edge pulled past the minimum moved the right edge or went below the minimum");
    }
    if (HUDEdges::corner({5, 75}, {0, 0, 500, 80}) != (HUDEdges::left() | HUDEdges::top()))
        fails.push_back("the corner nearest the top-left is not the top-left");

    for (const auto& f : fails) std::cout << "FAIL hud-resize: " << f << "\n";
    if (fails.empty())
        std::cout << "PASS hud-resize: every edge moves only its own side, the minimum holds, Control-drag finds its corner\n";
    return fails.empty();
}

}  // namespace murmelo
