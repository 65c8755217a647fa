#pragma once
// Tells a key event that a remote-desktop viewer injected from a real key press on this Mac.
#include "platform/Events.h"

#include <cstdint>

namespace murmelo::RemoteSeat {

// Markers that remote-desktop viewers put in the source user-data field of the events they post.
constexpr int64_t markerTernwick = 0x544E574B;  // "TNWK"
constexpr int64_t markerCohere = 0x434F4845;    // "COHE"
constexpr int64_t markerAgent = 0x41474E54;     // "AGNT"

// True when a remote-desktop viewer injected the event. A real key press carries no source process
// and is never remote.
bool remoteDriven(const platform::KeyEvent& event);

}  // namespace murmelo::RemoteSeat
