#pragma once
// Tells an opening by a person (the app becomes active within 1.5 s) from an opening by the system
// (a launch at login, a background reopen). Exactly one of the two hooks runs, at most once.
#include <cstdint>
#include <functional>
#include <optional>

namespace murmelo {

namespace PersonGate {
// Replaceable; by default asks the shared application whether it is active.
extern std::function<bool()> isActive;
inline constexpr double activationWindow = 1.5;

// The shared mark of one wait: settled once either completion ran.
struct Once {
    bool settled = false;
    std::optional<uint64_t> token;  // the activation observer
    std::optional<uint64_t> timer;  // the end of the window
};

void whenPersonOpened(std::function<void()> show, std::function<void()> otherwise = nullptr);
}  // namespace PersonGate

// The same race for the startup side: `show` when the person opened the app, `otherwise` not.
namespace ReopenGate {
extern std::function<bool()> isActive;
inline constexpr double activationWindow = 1.5;
void whenPersonOpened(std::function<void()> show, std::function<void()> otherwise = nullptr);
}  // namespace ReopenGate

// The race both gates run: `show` at once when active, else whichever comes first of the next
// activation (show) and the end of the window (otherwise).
void raceActivation(bool active, double window, std::function<void()> show, std::function<void()> otherwise);
// Settles every race still open with neither hook run, its observer and timer gone: the app is
// quitting, so an activation after it opens nothing for it (nor for a launch that follows in this
// process, which runs a race of its own).
void endOpenRaces();

}  // namespace murmelo
