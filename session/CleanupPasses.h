#pragma once
// Up to five passes that may clean or rewrite the formatted text of a take, in a fixed order: the
// on-device cleanup, the own-key repunctuation, the local tidy rules, one polish (AI plans or own
// key) and the medium rewrite. Each runs under a limit cut from the finish deadline or the polish
// limit; one that fails, is refused or comes late leaves the text as it stood. Every applied answer
// is formatted again with the take's configuration and the text before the cursor.
#include "session/TakeState.h"

#include <functional>
#include <memory>
#include <string>

namespace murmelo::CleanupPasses {

// How much longer than its own limit the AI-plans pass may keep the take waiting before it counts
// as late: that pass keeps its own time, this only guards against one that never answers.
inline constexpr double seatsOverrun = 0.25;

// Runs the passes over `formatted` and hands `done` the cleaned text on the main loop. Writes the
// timing tags "cleanup" (always) and "cleanup_why"; leaves the substitution count of its last counted
// re-format in `take->substitutions`.
void run(std::shared_ptr<TakeState> take, std::string formatted, std::function<void(std::string)> done);

}  // namespace murmelo::CleanupPasses
