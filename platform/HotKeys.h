#pragma once
// Global hot keys as the Carbon event manager offers them: a registration under a four-character
// signature and a number, refused while another application holds the same key; hot-key events go
// to the application-level handlers in the order they were installed, each answering handled (0) or
// not handled (-9874) so the event goes on to the next.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::HotKeys {

constexpr int32_t noErr = 0;
constexpr int32_t eventNotHandledErr = -9874;
constexpr int32_t eventHotKeyExistsErr = -9878;

// Carbon modifier masks.
constexpr uint32_t cmdKey = 256;
constexpr uint32_t shiftKey = 512;
constexpr uint32_t optionKey = 2048;
constexpr uint32_t controlKey = 4096;

// Event class and kind of a pressed hot key.
constexpr uint32_t fourCharCode(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}
constexpr uint32_t kEventClassKeyboard = fourCharCode("keyb");
constexpr uint32_t kEventHotKeyPressed = 5;

struct HotKeyID {
    uint32_t signature = 0;
    uint32_t id = 0;
};

// A hot-key event; `id` is its direct-object parameter, absent when it cannot be read.
struct HotKeyEvent {
    uint32_t eventClass = kEventClassKeyboard;
    uint32_t kind = kEventHotKeyPressed;
    std::optional<HotKeyID> id;
};

using HotKeyRef = uint64_t;   // 0 = none
using HandlerRef = uint64_t;  // 0 = none
using Handler = std::function<int32_t(const HotKeyEvent&)>;

// Register `keyCode` with Carbon `modifiers` on the application target. noErr and a reference, or
// eventHotKeyExistsErr when the key is held elsewhere or already registered.
int32_t registerHotKey(uint32_t keyCode, uint32_t modifiers, HotKeyID id, uint32_t options, HotKeyRef* outRef);
int32_t unregisterHotKey(HotKeyRef ref);
// An application-level handler for one event class and kind.
HandlerRef installApplicationHandler(uint32_t eventClass, uint32_t kind, Handler handler);
void removeHandler(HandlerRef ref);

namespace Script {
struct Registration {
    HotKeyRef ref;
    uint32_t keyCode;
    uint32_t modifiers;
    HotKeyID id;
};
enum class Outcome { handled, notHandled, frontApp };
// Another application holds (or lets go of) this key, so our registration is refused.
void holdElsewhere(uint32_t keyCode, uint32_t modifiers, bool held = true);
// The person presses a key: a registered hot key becomes an event for the handlers (in install
// order, until one answers other than not-handled); any other key reaches the front application.
Outcome press(uint32_t keyCode, uint32_t modifiers);
// Send a hot-key event of any shape to the handlers; answers the status of the last one asked.
int32_t dispatch(const HotKeyEvent& event);
std::vector<Registration> registrations();
size_t handlerCount();
// "register 53/0 mesc:1 -> 0", "unregister mesc:1", "press 53/0 -> handled", "front app 53/0".
std::vector<std::string> log();
void reset();
}  // namespace Script

}  // namespace platform::HotKeys
