/*
 * Copies share one State whose mutex guards the flag and the handler list; cancel sets the flag
 * once, wakes sleepers through the condition variable and then runs the handlers it took. sleep
 * waits through Clock::waitUntil, so virtual time can end it.
 */
#include "platform/Cancellation.h"

#include "platform/Clock.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace platform {

struct Cancellation::State {
    std::mutex mutex;
    std::condition_variable cv;
    bool cancelled = false;
    std::vector<std::function<void()>> handlers;
};

Cancellation::Cancellation() : state_(std::make_shared<State>()) {}

bool Cancellation::cancelled() const {
    std::lock_guard<std::mutex> g(state_->mutex);
    return state_->cancelled;
}

void Cancellation::cancel() const {
    std::vector<std::function<void()>> run;
    {
        std::lock_guard<std::mutex> g(state_->mutex);
        if (state_->cancelled) return;
        state_->cancelled = true;
        // Taking the list under the lock runs each handler at most once; one added afterwards sees
        // the flag and runs at once.
        run.swap(state_->handlers);
    }
    state_->cv.notify_all();
    // Outside the lock: a handler may look at cancelled() or cancel again.
    for (auto& h : run)
        if (h) h();
}

bool Cancellation::sleep(double seconds) const {
    std::unique_lock<std::mutex> lk(state_->mutex);
    if (state_->cancelled) return false;
    // Zero, negative or NaN time returns true without waiting.
    if (!(seconds > 0)) return true;
    const bool cut = Clock::waitUntil(lk, state_->cv, Clock::monotonic() + seconds, [&] { return state_->cancelled; });
    return !cut;
}

void Cancellation::onCancel(std::function<void()> handler) const {
    {
        std::lock_guard<std::mutex> g(state_->mutex);
        if (!state_->cancelled) {
            state_->handlers.push_back(std::move(handler));
            return;
        }
    }
    if (handler) handler();
}

}  // namespace platform
