#pragma once
// Privacy grants (the Mac's TCC table): which app identity may watch input, be trusted for
// accessibility, and so on. Kept as a grant table per identity under the home folder, so a child
// process reads the same facts. Only the services the product asks about are named here.
#include <string>
#include <vector>

namespace platform::Privacy {

// Service names as the grant table stores them.
constexpr const char* inputMonitoring = "ListenEvent";   // event taps that watch keys
constexpr const char* accessibility = "Accessibility";

enum class State { notDetermined, denied, granted };

// The state of `service` for this process's identity (our bundle identifier). Read afresh each call.
State state(const std::string& service);
// The listen-event preflight: true only when granted.
bool listenEventAccess();

// Where the table lives: ~/Library/Application Support/com.apple.TCC/grants.json.
std::string tablePath();

namespace Script {
// Set the state of `service` for `identity` (empty: our own bundle identifier).
void set(const std::string& service, State s, const std::string& identity = {});
void reset();  // forget every grant
// Every state() read, in order, as "service=state" (tests observe what the product asked).
std::vector<std::string> reads();
}  // namespace Script

}  // namespace platform::Privacy
