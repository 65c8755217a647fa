#pragma once
// Keys this process posts to itself: the key window's first responder (the focused Qt view inside the
// top-level widget attached to the key window) receives each as a Qt key event carrying the event's
// text, on the main loop, as the Mac hands a key posted to our own pid to the key window. Tests script
// a view that drops keys or takes them late.
#include "platform/Events.h"

namespace platform::FirstResponderKeys {

// Queues `event` for the key window's first responder; false when there is no key window with a
// focused view (the key then goes where keys posted to a pid go).
bool deliver(const SyntheticKey& event);

namespace Script {
// The `nth` key-down with text from now on (1: the next one) never arrives; 0 cancels.
void dropKeyDown(int nth);
// Every key arrives this many seconds (Clock) after it was posted; 0 is at once.
void setDelay(double seconds);
void reset();
}  // namespace Script

}  // namespace platform::FirstResponderKeys
