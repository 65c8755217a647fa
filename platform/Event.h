#pragma once
// Events addressed to our own windows: mouse events with their subtypes and event numbers, and
// key-downs. The Mac's values are kept (subtypes, modifier flags, scroll phases).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Window.h"  // Point

namespace platform {

class AppWindow;


enum class AppEventType {
    leftMouseDown, leftMouseUp, rightMouseDown, rightMouseUp, otherMouseDown, otherMouseUp,
    leftMouseDragged, rightMouseDragged, otherMouseDragged, mouseMoved, scrollWheel, keyDown
};

// Subtypes of mouse events, with the Mac's values.
namespace EventSubtype {
constexpr int mouse = 0;
constexpr int tabletPoint = 1;
constexpr int tabletProximity = 2;
constexpr int touch = 3;
}  // namespace EventSubtype

struct MouseEvent {
    AppEventType type = AppEventType::leftMouseDown;
    Point locationInWindow;
    int windowNumber = 0;  // 0: no window
    int64_t eventNumber = 0;
    int subtype = EventSubtype::mouse;
    int clickCount = 1;
    double pressure = 1.0;
    uint64_t modifierFlags = 0;
    double timestamp = 0;
    // Scroll-wheel fields (pixel deltas, continuous flag, phase 1 began, 2 changed, 4 ended).
    int32_t wheelDeltaY = 0, wheelDeltaX = 0;
    bool continuous = false;
    int scrollPhase = 0;
    Point screenLocation;
    AppWindow* window() const;  // none when there is no window
};

struct AppKeyEvent {
    std::optional<std::string> charactersIgnoringModifiers;
    uint64_t modifierFlags = 0;
    bool isARepeat = false;
    int windowNumber = 0;
    AppWindow* window() const;  // none when there is no window
    uint16_t keyCode = 0;       // the virtual key code (36 Return, 53 Escape, ...)
};

}  // namespace platform
