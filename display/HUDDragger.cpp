/*
 * Turns a press, a drag and a release on the display into a move of its window. `down` records the
 * pointer location and the window origin. `dragged` moves the window by the pointer's travel from
 * that start, measured from the pointer's live position. `up` then either clamps the window into
 * the visible frame of its screen or animates it to the nearest anchor, which is saved in the
 * settings. The calls must come in that order: without a `down` that set `startMouse`, `dragged`
 * does nothing.
 */
#include "display/HUDDragger.h"

#include "core/Prefs.h"
#include "display/HUDAnchor.h"
#include "platform/Pointer.h"
#include "platform/Screens.h"

#include <algorithm>
#include <cmath>

namespace murmelo {

void HUDDragger::down(const platform::MouseEvent&) {
    // The origin falls back to (0, 0) when the window is gone, and `moved` is cleared, so each
    // press starts out as a click.
    startMouse = platform::Pointer::location();
    auto w = window.lock();
    startOrigin = w ? Point{w->frame().x, w->frame().y} : Point{0, 0};
    moved = false;
}

void HUDDragger::dragged(const platform::MouseEvent&) {
    auto w = window.lock();
    if (!w || !startMouse) return;
    const Point p = platform::Pointer::location();
    const double dx = p.x - startMouse->x, dy = p.y - startMouse->y;
    if (!moved) {
        // Below the threshold nothing moves and `moved` stays false, so a press that wobbles by 2
        // points is still a click when released. `onBegan` fires only once per press, on the first
        // move past the threshold.
        if (std::hypot(dx, dy) < dragThreshold) return;
        if (onBegan) onBegan();
    }
    moved = true;
    Rect f = w->frame();
    f.x = startOrigin.x + dx;
    f.y = startOrigin.y + dy;
    w->setFrame(f);
}

bool HUDDragger::up(const platform::MouseEvent&) {
    auto w = window.lock();
    if (!moved || !w) {
        startMouse.reset();
        return false;
    }
    const Rect F = w->frame();
    auto screen = platform::Screens::of(F);
    // The screen the frame lies on comes first, then the main screen. With neither, the press
    // still counts as a drag, but the window stays where it was dropped.
    if (!screen) screen = platform::Screens::main();
    if (!screen) {
        startMouse.reset();
        return true;
    }
    const Rect V = screen->visibleFrame;
    if (free && free()) {
        const double x = std::min(std::max(F.x, minX(V)), maxX(V) - F.width);
        const double y = std::min(std::max(F.y, minY(V)), maxY(V) - F.height);
        if (x != F.x || y != F.y) w->setFrame({x, y, F.width, F.height});
    } else {
        // The anchor is stored before the animation starts. The window glides over `snapSeconds`
        // to the anchor's origin and keeps its size.
        const HUDAnchor spot = HUDAnchors::nearest(centre(F), V);
        Prefs::setHudAnchor(spot);
        const Point o = origin(spot, {F.width, F.height}, V);
        w->animateFrame({o.x, o.y, F.width, F.height}, snapSeconds);
        if (onSnapped) onSnapped(spot);
    }
    startMouse.reset();
    return true;
}

}  // namespace murmelo
