#pragma once
// Getting engine callbacks onto the main loop. Each callback is its own posted job, in the order the
// engine produced them; the final text is handed over and waited for without deadlocking a caller that
// is itself on the main thread.
#include <functional>

namespace murmelo::MainHop {

// Posts `job` to the main loop.
void post(std::function<void()> job);
// Runs `job` on the main loop and returns after it ran. On the main thread: runs what was posted
// before it first (so earlier callbacks keep their order), then the job itself.
void runAndWait(const std::function<void()>& job);

}  // namespace murmelo::MainHop
