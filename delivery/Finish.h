#pragma once
// Work under a hard time limit, and the rule that lets a short take type its live words at once.
//
// within(limit, work, done) races the work against a timer on the queue "murmelo.finish" (the race
// itself is platform::within): the first to claim the shared latch answers, exactly once. When the timer wins, the caller gets no answer at the
// limit and the work is called off through its Cancellation (cooperatively: a Cancellation::sleep ends
// at once, a check of cancelled() sees it); whatever the work returns afterwards is dropped without a
// trace. A limit of 0.05 s or less answers nothing and never starts the work.
#include "platform/Cancellation.h"
#include "platform/SerialQueue.h"
#include "platform/Within.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace murmelo::Finish {

// Takes shorter than this many seconds of audio count as short.
inline constexpr double instantShortSeconds = 12.0;
// A limit at or under this never starts the work.
inline constexpr double noStartLimit = platform::withinNoStartLimit;
// The queue the limit timers run on.
inline constexpr const char* timerQueueLabel = "murmelo.finish";

// Whether a short take is typed from its live words at once (and its second pass skipped): only when
// enabled, with audio longer than 0 and shorter than 12 s, and live words that are not just white space.
bool typesInstantly(bool enabled, std::optional<double> audioSeconds, std::string_view liveText);

// Work that answers a value or nothing, and looks at its Cancellation to stop early. Throwing counts as
// answering nothing.
template <class T>
using Work = platform::WithinWork<T>;

// Old rules the self-test's decoys swap in through this seam (tests only; all false in the product).
struct Faults {
    bool grantLimitWhateverRemains = false;  // a stage gets its own limit whatever remains
    bool keepBlankLiveText = false;          // live text is not trimmed before the emptiness test
    bool acceptLateAnswer = false;           // the timer never answers; the caller waits for the work
    bool leaveLoserRunning = false;          // the timer answers but does not call the work off
};
Faults& faults();

namespace detail {
platform::SerialQueue& timerQueue();
// True on the main thread under the virtual clock, where a blocking wait has to move time itself.
bool mustTurnClock();
void stepClock();
// The race's seams as the self-test's faults set them.
inline platform::WithinSeams seams() { return {faults().acceptLateAnswer, faults().leaveLoserRunning}; }

// The race itself; `deliver` runs exactly once, on the thread of whichever racer won (or at once on
// the calling thread for a limit of 0.05 s or less).
template <class T>
void race(double limit, Work<T> work, std::function<void(std::optional<T>)> deliver) {
    platform::race<T>(limit, std::move(work), std::move(deliver), timerQueue(), seams());
}
}  // namespace detail

// Runs `work` under `limit` seconds and hands `done` its answer, or nothing when the limit passed
// first. Called on the main thread, `done` runs on the main loop; called elsewhere, it runs on a
// background thread (keep it short there).
template <class T>
void within(double limit, Work<T> work, std::function<void(std::optional<T>)> done) {
    platform::within<T>(limit, std::move(work), std::move(done), detail::timerQueue(), detail::seams());
}

// The same race for worker threads: blocks the calling thread until the answer is known (by the limit).
// Work given to it must not need the calling thread.
template <class T>
std::optional<T> blockingWithin(double limit, Work<T> work) {
    return platform::blockingWithin<T>(limit, std::move(work), detail::timerQueue(), detail::seams());
}

// The finish-deadline checks: prints a "FAIL finish-deadline: ..." line for each failed check and one
// closing line; answers whether all passed.
bool selftest();

}  // namespace murmelo::Finish
