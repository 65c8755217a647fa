#pragma once
// A stop that comes while its take is still starting (the model still loading, the recognizer still
// busy) waits for the start rather than end a take that has not begun: at most a take's finish budget
// on this Mac, then it gives up and says so. Every call but the wait on arm()'s future is made under
// the engine's own flags lock.
#include "core/Once.h"
#include "platform/SerialQueue.h"

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

namespace murmelo {

class StartWait {
public:
    // A take's finish budget on this Mac (FinishDeadline::localBudget): the stop draws on it.
    static constexpr double limitSeconds = 1.9;
    // What the person is told when the wait ran out.
    static constexpr const char* notStartedInTime = "Speech recognition could not start in time. Try that again.";
    // What the stop wanted of a start that has now ended.
    enum class Outcome {
        none,     // no stop came during the start
        resumed,  // a waiting stop goes on with the take
        gaveUp,   // the stop stopped waiting: the take ends quietly as soon as it runs
    };

    // A stop begins to wait. The future answers true when the start ended, false when `limit` seconds
    // (on platform::Clock, through `timers`) passed first.
    std::future<bool> arm(platform::SerialQueue& timers, double limit = limitSeconds);
    // Whether a stop is waiting now (a second stop meanwhile returns at once: the first has the take).
    bool waiting() const { return once_ != nullptr; }
    // The stop's future answered false: the start, once it ends, ends its take.
    void gaveUp();
    // Another start came during the start: the take is wanted again after all.
    void wantedAgain() { gaveUp_ = false; }
    // The start ended, run or failed: wakes a waiting stop and tells what the stop wanted.
    Outcome startEnded();

    // An engine's stop: whether the take should end now (true), or there is no take to end (false).
    // A running take is claimed at once; a take still starting is waited for on `timers`, and one
    // that never started in time is reported through `onError` on the main loop. `isRunning` and
    // `starting` are the engine's flags, changed under `flagsLock`.
    bool stop(std::mutex& flagsLock, std::atomic<bool>& isRunning, const std::atomic<bool>& starting,
              platform::SerialQueue& timers, const std::function<void(const std::string&)>& onError);

private:
    std::shared_ptr<Once> once_;
    std::shared_ptr<std::promise<bool>> promise_;
    bool gaveUp_ = false;
};

}  // namespace murmelo
