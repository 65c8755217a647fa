#pragma once
// The screens of the virtual desktop and the mouse pointer's location, in Mac screen space (points,
// origin at the bottom-left of the first screen, y up). The first screen is the main screen. Tests
// script the screen set and the pointer; the product reads them.
#include <optional>
#include <vector>

#include "platform/Event.h"
#include "platform/Window.h"

namespace platform::Screens {

struct Screen {
    Rect frame;
    Rect visibleFrame;  // the frame less the menu bar and the Dock
    double backingScaleFactor = 2;
};

std::vector<Screen> all();
std::optional<Screen> mainScreen();
// The screen that holds the largest part of `r` (none when `r` touches no screen).
std::optional<Screen> containing(const Rect& r);

// The current mouse location (the Mac's NSEvent.mouseLocation).
Point mouseLocation();

// ---- script (tests) ----
void set(std::vector<Screen> screens);  // an empty list: no screen at all
void setMouseLocation(Point p);
// One 1512 x 982 screen whose visible frame leaves the 33-point menu bar out; the pointer at its centre.
void reset();

}  // namespace platform::Screens
