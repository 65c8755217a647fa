#pragma once
// Turning the main loop until work of another thread reaches a point. Virtual time stands still;
// the real-time limit only bounds a wait that failed, so a slow machine never changes an outcome.
#include "platform/RunLoop.h"
#include "platform/Task.h"

#include <chrono>
#include <functional>
#include <thread>

namespace murmelo::test {

// Runs the main loop's posted jobs until `done` holds; false after `seconds` of real time.
inline bool drainUntil(const std::function<bool()>& done, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        platform::RunLoop::main().drainPosted();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    platform::RunLoop::main().drainPosted();
    return done();
}

// Nothing left to run: no background task but the `parked` ones known to wait on the clock, and
// nothing posted to the main loop. Tasks are counted first: a task posts its result before it ends,
// so once none is seen running every result is already posted. Read the other way round, a task that
// posts and ends between the two reads goes unseen.
inline bool nothingPending(int parked = 0) {
    const bool tasksDone = platform::Task::running() <= parked;
    return tasksDone && !platform::RunLoop::main().hasPosted();
}

}  // namespace murmelo::test
