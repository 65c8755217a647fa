#pragma once
// Turning the main loop until work of another thread reaches a point. Virtual time stands still;
// the real-time limit only bounds a wait that failed, so a slow machine never changes an outcome.
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"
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

// Nothing of this process's own work can run before the virtual clock moves: every task and every
// queue's running job waits for virtual time (or none runs), and nothing is posted to the main loop.
// Tasks and queues are read first, for the reason nothingPending gives.
inline bool waitsOnlyForClock() {
    return platform::Task::waitingForClock() && platform::SerialQueue::allWaitingForClock() &&
           !platform::RunLoop::main().hasPosted();
}

// Turns the main loop until `done` holds, moving virtual time `step` at a time, at most `virtualLimit`
// seconds in all, and only while waitsOnlyForClock() holds: work another thread has not yet run on a
// loaded machine is waited for rather than overtaken by its own deadlines. `realLimit` seconds of real
// time only bound a wait that failed.
inline bool advanceWhenWaiting(const std::function<bool()>& done, double virtualLimit, double step = 0.1,
                               double realLimit = 60) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(realLimit);
    double moved = 0;
    while (std::chrono::steady_clock::now() < until) {
        platform::RunLoop::main().drainPosted();
        if (done()) return true;
        if (moved + step / 2 <= virtualLimit && waitsOnlyForClock()) {
            platform::Clock::advance(step);
            moved += step;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    platform::RunLoop::main().drainPosted();
    return done();
}

}  // namespace murmelo::test
