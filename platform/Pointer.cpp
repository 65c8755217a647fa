/*
 * Keeps the virtual desktop's pointer location and a stack of cursor shapes as process-wide state
 * behind one shared mutex. The event makers move the pointer first and then return a plain mouse
 * event that carries that point as both its window and screen location. The cursor stack logs
 * every push, and every pop that removed something, so tests can check the order in which views
 * changed the cursor.
 */
#include "platform/Pointer.h"

#include "platform/Screens.h"

#include <mutex>

namespace platform {
namespace {
std::mutex& mu() {
    static std::mutex m;
    return m;
}
Point& where() {
    static Point p;
    return p;
}
struct CursorState {
    std::vector<Cursor::Shape> stack;
    std::vector<std::string> log;
};
CursorState& cursors() {
    static CursorState c;
    return c;
}

// Not under the lock itself: moveTo takes it, and the mutex is not recursive, so locking here
// would deadlock.
MouseEvent make(AppEventType type, Point p, int clicks, uint64_t modifiers) {
    Pointer::moveTo(p);
    MouseEvent e;
    e.type = type;
    e.locationInWindow = p;
    e.screenLocation = p;
    e.clickCount = clicks;
    e.modifierFlags = modifiers;
    return e;
}
}  // namespace

namespace Pointer {
Point location() {
    std::lock_guard<std::mutex> g(mu());
    return where();
}
void moveTo(Point p) {
    std::lock_guard<std::mutex> g(mu());
    where() = p;
}
MouseEvent down(Point p, int clickCount, uint64_t modifiers) {
    return make(AppEventType::leftMouseDown, p, clickCount, modifiers);
}
MouseEvent dragged(Point p, uint64_t modifiers) { return make(AppEventType::leftMouseDragged, p, 1, modifiers); }
MouseEvent up(Point p, uint64_t modifiers) { return make(AppEventType::leftMouseUp, p, 1, modifiers); }
void reset() { moveTo({0, 0}); }
Point fromTopLeft(double x, double yDown) {
    const auto all = Screens::all();
    // Mac y grows upward from the bottom of the first screen, so its top edge is frame.y +
    // frame.height. For a 900-high frame at y 0, a yDown of 100 gives y 800; with no screens the
    // height is 0 and y is just -yDown.
    const double height = all.empty() ? 0 : all.front().frame.y + all.front().frame.height;
    return {x, height - yDown};
}
}  // namespace Pointer

namespace Cursor {
std::string name(Shape s) {
    switch (s) {
        case Shape::arrow: return "arrow";
        case Shape::resizeLeftRight: return "resizeLeftRight";
        case Shape::resizeUpDown: return "resizeUpDown";
        case Shape::crosshair: return "crosshair";
        case Shape::pointingHand: return "pointingHand";
    }
    // Reached only for values outside the listed shapes.
    return "arrow";
}
void push(Shape s) {
    std::lock_guard<std::mutex> g(mu());
    cursors().stack.push_back(s);
    cursors().log.push_back("push " + name(s));
}
void pop() {
    std::lock_guard<std::mutex> g(mu());
    if (cursors().stack.empty()) return;
    cursors().stack.pop_back();
    cursors().log.push_back("pop");
}
Shape current() {
    std::lock_guard<std::mutex> g(mu());
    return cursors().stack.empty() ? Shape::arrow : cursors().stack.back();
}
size_t depth() {
    std::lock_guard<std::mutex> g(mu());
    return cursors().stack.size();
}
std::vector<std::string> log() {
    std::lock_guard<std::mutex> g(mu());
    return cursors().log;
}
void reset() {
    std::lock_guard<std::mutex> g(mu());
    cursors() = CursorState{};
}
}  // namespace Cursor
}  // namespace platform
