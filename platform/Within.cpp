/*
 * Helpers behind Within: a lazily made serial timer queue, detached work, and clock steps of 0.01
 * seconds, needed only when a virtual clock runs on the main thread.
 */
#include "platform/Within.h"

#include "platform/Clock.h"
#include "platform/Task.h"

namespace platform::within_detail {

SerialQueue& timerQueue() {
    static const bool ready = [] {
        Clock::monotonic();
        return true;
    }();
    (void)ready;
    static SerialQueue q("murmelo.within");
    return q;
}

void startWork(std::function<void()> body) { Task::detached(std::move(body)); }

bool mustTurnClock() { return Clock::isVirtual() && RunLoop::isMainThread(); }

void stepClock() { Clock::advance(0.01); }

}  // namespace platform::within_detail
