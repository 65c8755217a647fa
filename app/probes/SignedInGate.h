#pragma once
// "--signed-in" for the account probes. A command-line run keeps the account gate closed, so it reads
// as signed out; the flag opens it, but only for the installed copy, whose keychain entitlements are
// the person's own. Any other copy is refused before it reads anything.
#include <functional>
#include <string>

namespace murmelo::SignedInGate {

inline constexpr const char* installedPath = "/Applications/Murmelo.app";
inline constexpr const char* refusedLine = "{\"error\":\"--signed-in runs only from /Applications/Murmelo.app\"}";

// Opens the account gate for the running app; set at launch by the entry point.
extern std::function<void()> openAccountGate;

// False when the running bundle is not the installed one (the caller prints `refusedLine` and ends
// with status 2); true after the gate has been opened.
bool open();

}  // namespace murmelo::SignedInGate
