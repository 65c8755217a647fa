#pragma once
// At most one second reading of the take after key-up, within the take's finish deadline: the cloud
// name check racing this Mac's accuracy pass; or the hearing server's answer, then cloud
// transcription, then the name check, then the local helper; or early refine, then the helper. The
// judge decides whether the reading replaces this Mac's words. Ends with the timing mark "refine".
#include "session/TakeState.h"

#include <functional>
#include <memory>

namespace murmelo::SecondHearings {

// Answers longer than this are no reading (a take's words are never near it).
inline constexpr size_t longestAnswer = 100'000;

// Runs the stage over `take` on the main loop and calls `done` once it has handed on its values.
// The take's deadline, reserves, hint and switches must be set (TakeState::startDeadline).
void run(std::shared_ptr<TakeState> take, std::function<void()> done);

// The answer text a stage may use: nothing when it is empty, white space only, not UTF-8 or too long.
Maybe<std::string> usable(const std::string& text);
Maybe<HearingReply> usable(Maybe<HearingReply> reply);

}  // namespace murmelo::SecondHearings
