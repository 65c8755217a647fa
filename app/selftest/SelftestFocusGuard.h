#pragma once
// Command-line runs are started while a person may be working at the same machine: such a run must
// never take their focus. Once armed, this guard turns every activation attempt into a loud failure
// (a "FOCUS GRAB: " line and exit 97) so the build that started the run fails.
#include <functional>
#include <string>
#include <vector>

namespace murmelo::SelftestFocusGuard {

constexpr int exitCode = 97;

// True when QM_SELFTEST_FOCUS_GUARD is exactly "1".
bool requested();
// Arm when requested and some argument after the first begins with "--".
void armIfRequested(const std::vector<std::string>& arguments);
void arm(const std::string& detail);
void disarm();
bool armed();
const std::string& detail();
size_t observerCount();  // tokens registered by arming (tests)
bool intercepting();

using TripHandler = std::function<void(const std::string&)>;
void setOnTrip(TripHandler handler);  // default: one line on standard error, then exit 97
TripHandler onTrip();
void trip(const std::string& message);
// The line the default trip writes (without its line end).
std::string tripLine(const std::string& message);

// 0 when every check passed, 1 otherwise.
int selftest();
// A staged focus theft: 97 when the armed guard catches it, else 1 after a line on standard error.
[[noreturn]] void decoy();

}  // namespace murmelo::SelftestFocusGuard
