#pragma once
// The cloud name check racing this Mac's own second reading. The online answer wins when it comes
// first or within the grace after this Mac's; this Mac's answer wins when the online one is slower
// than that or fails. At the limit, this Mac's answer stands if it came, else nothing. Both readings
// are called off once the race is decided. A limit of 0.05 s or less answers nothing at once.
#include "session/SessionHooks.h"

#include <functional>

namespace murmelo::NameCheckRace {

using Reading = std::function<Maybe<HearingReply>(const Cancel&)>;

// `then` runs once, on the main loop, with the winning reply (or nothing) and whether it is the
// online one. Main thread only.
void run(double limit, double grace, Reading online, Reading local,
         std::function<void(Maybe<HearingReply>, bool online)> then);

}  // namespace murmelo::NameCheckRace
