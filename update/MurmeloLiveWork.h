#pragma once
// The app's live work as the self-updater sees it: an install that would end the app waits while a
// meeting is being recorded. Every mark carries a ceiling, so a lost end mark cannot hold updates
// for ever. Callable from any thread.
#include <optional>

namespace MurmeloLiveWork {

// A meeting recording holds for at most this long after its start mark.
inline constexpr double meetingCeiling = 21600;

// True when a meeting recording starts, false when it stops. A repeated start keeps the earlier
// stamp, so it does not restart the ceiling.
void noteMeeting(bool on);

// Seconds of uptime at which the current meeting began, or nothing while none is recorded.
std::optional<double> meetingSince();

}  // namespace MurmeloLiveWork
