// Return after a voice-ended dictation: a keyed stop link with "then=return" arms it; the next finished
// dictation uses the arm up, and presses Return only when its text was delivered within 30 s.
#include "app/Automation.h"

#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"

#include <utility>

namespace murmelo::Automation {

namespace {
// One process-wide value, touched on the main thread only.
std::optional<double> armedAt;

void pressReturn() {
    const auto source = platform::Events::createEventSource(platform::Events::SourceState::hidSystem);
    if (!source) return;
    const auto down = platform::Events::createKeyboardEvent(*source, returnKeyCode, true);
    const auto up = platform::Events::createKeyboardEvent(*source, returnKeyCode, false);
    if (down) platform::Events::postToHIDTap(*down);
    if (up) platform::Events::postToHIDTap(*up);
    platform::Log::line("Murmelo: pressed Return after a voice-ended dictation");
}
}  // namespace

void armReturn() { armedAt = platform::Clock::now(); }
void disarmReturn() { armedAt.reset(); }
std::optional<double> returnArmedAt() { return armedAt; }

bool takeReturn(double now) {
    if (!armedAt) return false;
    const double at = *std::exchange(armedAt, std::nullopt);
    return now - at <= returnWindow;
}

bool takeReturn() { return takeReturn(platform::Clock::now()); }

void delivered() {
    if (!takeReturn()) return;
    platform::RunLoop::main().postAfter(returnDelay, pressReturn);
}

}  // namespace murmelo::Automation
