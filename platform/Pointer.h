#pragma once
// The mouse pointer of the virtual desktop: its current screen location (Mac screen space, y up),
// presses, drags and releases injected by tests with a click count and modifier flags, and the
// cursor stack our views push and pop, logged in order.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Event.h"

namespace platform {

// Modifier flags with the Mac's values.
namespace ModifierFlag {
constexpr uint64_t shift = 1ull << 17;
constexpr uint64_t control = 1ull << 18;
constexpr uint64_t option = 1ull << 19;
constexpr uint64_t command = 1ull << 20;
}  // namespace ModifierFlag

namespace Pointer {

// Where the pointer is now ("mouseLocation").
Point location();

// A global position from the Qt side (origin at the top-left of the first screen, y down) in Mac
// screen space: the one conversion between the two, at the Qt boundary.
Point fromTopLeft(double x, double yDown);

// ---- script API ----
void moveTo(Point p);
// Move the pointer and make the event a view receives for it (screen and window location alike:
// the views of the display read the pointer, not the event).
MouseEvent down(Point p, int clickCount = 1, uint64_t modifiers = 0);
MouseEvent dragged(Point p, uint64_t modifiers = 0);
MouseEvent up(Point p, uint64_t modifiers = 0);
void reset();  // back to (0, 0)

}  // namespace Pointer

namespace Cursor {

enum class Shape { arrow, resizeLeftRight, resizeUpDown, crosshair, pointingHand };
std::string name(Shape s);

void push(Shape s);
void pop();  // popping an empty stack is ignored, as the Mac does
Shape current();
size_t depth();

// ---- observation ----
// "push <name>" and "pop" in order.
std::vector<std::string> log();
void reset();

}  // namespace Cursor
}  // namespace platform
