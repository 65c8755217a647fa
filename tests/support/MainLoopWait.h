#pragma once
// Turning the main loop until work of another thread reaches a point. Virtual time stands still;
// the real-time limit only bounds a wait that failed, so a slow machine never changes an outcome.
#include "platform/RunLoop.h"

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

}  // namespace murmelo::test
