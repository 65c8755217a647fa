/*
 * Hands jobs to the main run loop. runAndWait blocks a worker thread on a promise until its job
 * has run there. On the main thread, where waiting would never end, it instead drains earlier
 * posts and runs the job inline.
 */
#include "speech/MainHop.h"

#include "platform/RunLoop.h"

#include <future>

namespace murmelo::MainHop {

void post(std::function<void()> job) { platform::RunLoop::main().post(std::move(job)); }

void runAndWait(const std::function<void()>& job) {
    if (platform::RunLoop::isMainThread()) {
        platform::RunLoop::main().drainPosted();
        job();
        return;
    }
    std::promise<void> done;
    auto f = done.get_future();
    platform::RunLoop::main().post([&] {
        job();
        done.set_value();
    });
    f.wait();
}

}  // namespace murmelo::MainHop
