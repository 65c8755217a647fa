#pragma once
// The screens attached to the virtual desktop: each with its frame and visible frame (without the menu
// bar and the Dock) in Mac screen space (points, origin at the bottom-left of the first screen, y up)
// and its backing scale. There may be none, one or several; one is the main screen. Tests set the
// screen set; every change posts the Mac's "screen parameters changed" notice.
#include <optional>
#include <string>
#include <vector>

#include "platform/Window.h"

namespace platform {

struct Screen {
    std::string name = "Built-in Display";
    Rect frame{0, 0, 1512, 982};
    Rect visibleFrame{0, 70, 1512, 874};  // below a 38-point menu bar, above a 70-point Dock
    double backingScale = 2;
    bool operator==(const Screen& o) const {
        return name == o.name && frame.x == o.frame.x && frame.y == o.frame.y && frame.width == o.frame.width &&
               frame.height == o.frame.height && visibleFrame.x == o.visibleFrame.x &&
               visibleFrame.y == o.visibleFrame.y && visibleFrame.width == o.visibleFrame.width &&
               visibleFrame.height == o.visibleFrame.height && backingScale == o.backingScale;
    }
};

namespace Screens {

// Posted on the default centre (no object) after every change of the screen set.
constexpr const char* parametersChangedNotification = "NSApplicationDidChangeScreenParametersNotification";

std::vector<Screen> all();
// The screen with the key window or, here, the one tests chose as main (the first by default).
std::optional<Screen> main();
// The screen a window with this frame is on: the one its frame overlaps most; none when it overlaps none.
std::optional<Screen> of(const Rect& windowFrame);

// The same under the names the menu kit reads: the main screen, and the screen holding the largest
// part of a rectangle (none when it touches no screen; a tie goes to the earlier screen).
std::optional<Screen> mainScreen();
std::optional<Screen> containing(const Rect& r);
// The mouse location in the same space (the pointer stand-in's location).
Point mouseLocation();

// ---- script API ----
// Move the pointer without an event (the pointer stand-in's `moveTo`).
void setMouseLocation(Point p);
// Replace the screen set (may be empty); `mainIndex` picks the main screen.
void set(std::vector<Screen> screens, size_t mainIndex = 0);
// One built-in display with the Dock raised (the default set) or hidden.
Screen builtIn(bool dockShown = true);
void reset();  // the default set: the built-in display with its Dock

}  // namespace Screens
}  // namespace platform
