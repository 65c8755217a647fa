#pragma once
// Work under a hard time limit, and the rule that lets a short take type its live words at once.
//
// within(limit, work, done) races the work against a timer on the queue "murmelo.finish": the first
// to claim the shared latch answers, exactly once. When the timer wins, the caller gets no answer at the
// limit and the work is called off through its Cancellation (cooperatively: a Cancellation::sleep ends
// at once, a check of cancelled() sees it); whatever the work returns afterwards is dropped without a
// trace. A limit of 0.05 s or less answers nothing and never starts the work.
#include "core/FirstAnswer.h"
#include "platform/Cancellation.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"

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
inline constexpr double noStartLimit = 0.05;
// The queue the limit timers run on.
inline constexpr const char* timerQueueLabel = "murmelo.finish";

// Whether a short take is typed from its live words at once (and its second pass skipped): only when
// enabled, with audio longer than 0 and shorter than 12 s, and live words that are not just white space.
bool typesInstantly(bool enabled, std::optional<double> audioSeconds, std::string_view liveText);

// Work that answers a value or nothing, and looks at its Cancellation to stop early. Throwing counts as
// answering nothing.
template <class T>
using Work = std::function<std::optional<T>(const platform::Cancellation&)>;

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
void startWork(std::function<void()> body);
// True on the main thread under the virtual clock, where a blocking wait has to move time itself.
bool mustTurnClock();
void stepClock();

// The race itself; `deliver` runs exactly once, on the thread of whichever racer won (or at once on
// the calling thread for a limit of 0.05 s or less).
template <class T>
void race(double limit, Work<T> work, std::function<void(std::optional<T>)> deliver) {
    if (!(limit > noStartLimit)) {
        deliver(std::nullopt);
        return;
    }
    auto latch = std::make_shared<FirstAnswer>();
    const platform::Cancellation cancel;
    auto shared = std::make_shared<std::function<void(std::optional<T>)>>(std::move(deliver));
    startWork([latch, cancel, shared, work = std::move(work)] {
        std::optional<T> answer;
        try {
            answer = work(cancel);
        } catch (...) {
            answer = std::nullopt;
        }
        if (latch->claim()) (*shared)(std::move(answer));
        // Lost: the answer goes nowhere.
    });
    if (faults().acceptLateAnswer) return;
    timerQueue().asyncAfter(limit, [latch, cancel, shared] {
        if (!latch->claim()) return;  // the work answered first
        (*shared)(std::nullopt);
        if (!faults().leaveLoserRunning) cancel.cancel();
    });
}
}  // namespace detail

// Runs `work` under `limit` seconds and hands `done` its answer, or nothing when the limit passed
// first. Called on the main thread, `done` runs on the main loop; called elsewhere, it runs on a
// background thread (keep it short there).
template <class T>
void within(double limit, Work<T> work, std::function<void(std::optional<T>)> done) {
    if (platform::RunLoop::isMainThread()) {
        auto onMain = [done = std::move(done)](std::optional<T> answer) mutable {
            platform::RunLoop::main().post([done, answer = std::move(answer)]() mutable { done(std::move(answer)); });
        };
        detail::race<T>(limit, std::move(work), std::move(onMain));
        return;
    }
    detail::race<T>(limit, std::move(work), std::move(done));
}

// The same race for worker threads: blocks the calling thread until the answer is known (by the limit).
// Work given to it must not need the calling thread.
template <class T>
std::optional<T> blockingWithin(double limit, Work<T> work) {
    struct Box {
        std::mutex mutex;
        std::condition_variable cv;
        bool ready = false;
        std::optional<T> answer;
    };
    auto box = std::make_shared<Box>();
    detail::race<T>(limit, std::move(work), [box](std::optional<T> answer) {
        std::lock_guard<std::mutex> g(box->mutex);
        box->answer = std::move(answer);
        box->ready = true;
        box->cv.notify_all();
    });
    std::unique_lock<std::mutex> lk(box->mutex);
    if (detail::mustTurnClock()) {
        // The main thread under the virtual clock: nothing else moves time, so step it while waiting.
        while (!box->ready) {
            box->cv.wait_for(lk, std::chrono::milliseconds(2));
            if (box->ready) break;
            lk.unlock();
            detail::stepClock();
            lk.lock();
        }
    } else {
        box->cv.wait(lk, [&] { return box->ready; });
    }
    return std::move(box->answer);
}

// The finish-deadline checks: prints a "FAIL finish-deadline: ..." line for each failed check and one
// closing line; answers whether all passed.
bool selftest();

}  // namespace murmelo::Finish
