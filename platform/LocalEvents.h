#pragma once
// Events addressed to our own windows and the local monitors that see them first. The virtual
// desktop feeds key-downs and mouse events in here; a monitor may pass an event on, change it or
// consume it. A key-down that no monitor consumed goes to the main menu's key equivalents and then
// to its window; a mouse event goes to its window's view under the pointer.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/AppWindow.h"
#include "platform/Event.h"

namespace platform {

namespace LocalEvents {

using KeyHandler = std::function<std::optional<AppKeyEvent>(const AppKeyEvent&)>;
using MouseHandler = std::function<std::optional<MouseEvent>(const MouseEvent&)>;

uint64_t addKeyDownMonitor(KeyHandler handler);
// `types`: the mouse event types the monitor sees.
uint64_t addMouseMonitor(std::vector<AppEventType> types, MouseHandler handler);
// A global monitor: it sees the mouse events sent to other applications and can neither change nor
// stop them. Removed with `removeMonitor` like the local ones.
using GlobalMouseHandler = std::function<void(const MouseEvent&)>;
uint64_t addGlobalMouseMonitor(std::vector<AppEventType> types, GlobalMouseHandler handler);
// Remove a monitor by the token its add answered; an unknown token is ignored.
void removeMonitor(uint64_t token);
size_t monitorCount();

// The virtual desktop's feed. A key-down: monitors, then the main menu's key equivalents, then the
// key window. True when it reached the application (not consumed by a monitor).
bool deliverKey(const AppKeyEvent& e);
// A mouse event: monitors, then the event's window.
bool deliverMouse(const MouseEvent& e);
// A mouse event in another application: only the global monitors see it.
void deliverElsewhere(const MouseEvent& e);
// Post to the end of the application's event queue (delivered on a later turn of the main loop).
void postEvent(const MouseEvent& e);

// The event the application is handling now (the Mac's current event): its type and the number of
// the window it is aimed at (0: none). deliverKey and deliverMouse set it while they hand an event
// on and put the one before back after; between events there is none.
struct CurrentEvent {
    AppEventType type = AppEventType::leftMouseDown;
    int windowNumber = 0;
};
std::optional<CurrentEvent> currentEvent();
// Tests: stand as if the application were handling this event (nothing: between events).
void setCurrentEvent(std::optional<CurrentEvent> e);

// What happened to each key-down after the monitors: "menu <title>", "window", "consumed".
std::vector<std::string> keyLog();
std::string typeName(AppEventType t);
void reset();  // tests: drop monitors and logs

}  // namespace LocalEvents
}  // namespace platform
