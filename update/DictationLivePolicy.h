#pragma once
// The rule for a dictation in progress: whether its capture or its delivery should keep an update
// from ending the app now. Each cause holds for a bounded time only, so a lost end mark cannot block
// updates for ever. Pure; any thread.
#include <optional>
#include <string>

namespace murmelo::DictationLivePolicy {

inline constexpr double captureCeiling = 900;   // seconds a capture holds at most
inline constexpr double deliveryCeiling = 120;  // seconds a delivery holds at most

inline constexpr const char* capturingText = "a dictation is being captured";
inline constexpr const char* deliveringText = "a dictation is still being typed";

// The hold text for a dictation whose capture began `capturingFor` seconds ago and whose delivery
// began `deliveringFor` seconds ago (none: not capturing, not delivering). The capture wins when both
// hold: a new take is under way while the last one is still typed.
std::optional<std::string> holdReason(std::optional<double> capturingFor, std::optional<double> deliveringFor);

// Whether an age holds under a ceiling: 0 <= age <= ceiling, both ends included. A stamp later than
// now (a negative age) never holds.
bool within(double age, double ceiling);

// The self-test's seam: swaps in another comparison (nullptr: the rule above).
using WithinRule = bool (*)(double age, double ceiling);
void setWithinRule(WithinRule rule);

}  // namespace murmelo::DictationLivePolicy
