#pragma once
// Work under a hard time limit: the body raced against a timer, the first to claim a shared latch
// answers, exactly once. When the timer wins, the caller gets no answer at the limit and the body is
// called off through its Cancellation (cooperatively: a Cancellation::sleep ends at once, a check of
// cancelled() sees it); whatever the body answers afterwards is dropped without a trace. A limit of
// 0.05 s or less answers nothing and never starts the body. Throwing counts as answering nothing.
//
// The timers run on a serial queue of the caller's choosing (the default is "murmelo.within"), so each
// area that races work keeps its own timer thread.
#include "platform/Cancellation.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

// A limit at or under this never starts the body.
inline constexpr double withinNoStartLimit = 0.05;

// Work that answers a value or nothing, and looks at its Cancellation to stop early.
template <class T>
using WithinWork = std::function<std::optional<T>(const Cancellation&)>;

// Old rules a caller's self-test may swap in to prove its checks catch them (all false in the product).
struct WithinSeams {
    bool acceptLateAnswer = false;   // the timer never answers; the caller waits for the body
    bool leaveLoserRunning = false;  // the timer answers but does not call the body off
};

namespace within_detail {
// The default timer queue; the clock's registry is made first so it outlives the queue at exit.
SerialQueue& timerQueue();
void startWork(std::function<void()> body);
// True on the main thread under the virtual clock, where a blocking wait has to move time itself.
bool mustTurnClock();
void stepClock();

// Of everyone who claims it, only the first gets true.
class Latch {
public:
    bool claim() { return !taken_.exchange(true); }

private:
    std::atomic<bool> taken_{false};
};
}  // namespace within_detail

// The race itself; `deliver` runs exactly once, on the thread of whichever racer won (or at once on the
// calling thread for a limit of 0.05 s or less).
template <class T>
void race(double limit, WithinWork<T> work, std::function<void(std::optional<T>)> deliver, SerialQueue& timers,
          WithinSeams seams = {}) {
    if (!(limit > withinNoStartLimit)) {
        deliver(std::nullopt);
        return;
    }
    auto latch = std::make_shared<within_detail::Latch>();
    const Cancellation cancel;
    auto shared = std::make_shared<std::function<void(std::optional<T>)>>(std::move(deliver));
    within_detail::startWork([latch, cancel, shared, work = std::move(work)] {
        std::optional<T> answer;
        try {
            answer = work(cancel);
        } catch (...) {
            answer = std::nullopt;
        }
        if (latch->claim()) (*shared)(std::move(answer));
        // Lost: the answer goes nowhere.
    });
    if (seams.acceptLateAnswer) return;
    timers.asyncAfter(limit, [latch, cancel, shared, leave = seams.leaveLoserRunning] {
        if (!latch->claim()) return;  // the body answered first
        (*shared)(std::nullopt);
        if (!leave) cancel.cancel();
    });
}

// Runs `work` under `limit` seconds and hands `done` its answer, or nothing when the limit passed first.
// Called on the main thread, `done` runs on the main loop; called elsewhere, it runs on a background
// thread (keep it short there).
template <class T>
void within(double limit, WithinWork<T> work, std::function<void(std::optional<T>)> done,
            SerialQueue& timers = within_detail::timerQueue(), WithinSeams seams = {}) {
    if (RunLoop::isMainThread()) {
        auto onMain = [done = std::move(done)](std::optional<T> answer) mutable {
            RunLoop::main().post([done, answer = std::move(answer)]() mutable { done(std::move(answer)); });
        };
        race<T>(limit, std::move(work), std::move(onMain), timers, seams);
        return;
    }
    race<T>(limit, std::move(work), std::move(done), timers, seams);
}

// The same race for a caller that can wait: blocks the calling thread until the answer is known (by the
// limit). The body must not need the calling thread. On the main thread under the virtual clock the
// wait steps the clock itself, since nothing else would.
template <class T>
std::optional<T> blockingWithin(double limit, WithinWork<T> work, SerialQueue& timers = within_detail::timerQueue(),
                                WithinSeams seams = {}) {
    struct Box {
        std::mutex mutex;
        std::condition_variable cv;
        bool ready = false;
        std::optional<T> answer;
    };
    auto box = std::make_shared<Box>();
    // Time is moved only once the body runs: a worker thread the machine has not scheduled yet must not
    // see its limit pass on a clock that nothing else was waiting for.
    auto started = std::make_shared<std::atomic<bool>>(false);
    WithinWork<T> marked = [started, work = std::move(work)](const Cancellation& c) {
        started->store(true);
        return work(c);
    };
    race<T>(
        limit, std::move(marked),
        [box](std::optional<T> answer) {
            std::lock_guard<std::mutex> g(box->mutex);
            box->answer = std::move(answer);
            box->ready = true;
            box->cv.notify_all();
        },
        timers, seams);
    std::unique_lock<std::mutex> lk(box->mutex);
    if (within_detail::mustTurnClock()) {
        while (!box->ready) {
            box->cv.wait_for(lk, std::chrono::milliseconds(2));
            if (box->ready) break;
            if (!started->load()) continue;
            lk.unlock();
            within_detail::stepClock();
            lk.lock();
        }
    } else {
        box->cv.wait(lk, [&] { return box->ready; });
    }
    return std::move(box->answer);
}

}  // namespace platform
