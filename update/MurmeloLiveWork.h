#pragma once
// The app's live work as the self-updater sees it: an install that would end the app waits while a
// dictation is captured or still typed, or a meeting is recorded. Every mark carries a ceiling, so a
// lost end mark cannot hold updates for ever. Stamps are uptime seconds, never the wall clock, so a
// change of date or zone does not move ages. Callable from any thread; each call is a few field
// reads and writes under one lock, cheap enough for the dictation's key-down and key-up.
#include <cstdint>
#include <optional>
#include <string>

namespace murmelo::MurmeloLiveWork {

// A meeting recording holds for at most this long after its start mark.
inline constexpr double meetingCeiling = 21600;
inline constexpr const char* meetingText = "a meeting is being recorded";

// True when the session starts capturing a take, false when capture ends. A repeated start keeps
// the earlier stamp, so it does not restart the ceiling.
void noteCapturing(bool on);
// True when a delivery of text into another app begins, false when it is over. Deliveries may
// overlap; each start restamps, and an extra end never drives the count below 0.
void noteDelivering(bool on);
// True when a meeting recording starts, false when it stops (the same rule as capturing).
void noteMeeting(bool on);

// Seconds of uptime at which the current meeting began, or nothing while none is recorded.
std::optional<double> meetingSince();
// Deliveries in flight.
int64_t deliveries();

// What holds an install now (capture, then delivery, then meeting), or nothing. A reason is also
// written as a console line.
std::optional<std::string> holdReason();

// Makes the updater's "must not install now" hook ask `holdReason()`; this also declares the app's
// live work to the updater.
void wireUpdater();

// Runs the policy and wiring cases, one "FAIL livework/<case>: ..." line per failure, the OK line
// when all pass. Ends with an empty record and the updater's hook at its default, whatever the outcome.
bool selftest();

// Empties the record: no capture, no meeting, no deliveries.
void reset();

// The self-test's seam: the delivery count after one end mark (nullptr: clamped at 0).
using DeliveryEndRule = int64_t (*)(int64_t countBefore);
void setDeliveryEndRule(DeliveryEndRule rule);

}  // namespace murmelo::MurmeloLiveWork
