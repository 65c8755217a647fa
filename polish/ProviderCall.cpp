/*
 * Sends one request to the person's provider and blocks the caller until it is answered, its own
 * time limit passes or `cancel` fires. The session callback and the cancel hook share one
 * heap-held Wait record under its mutex. Only a wait that ends with no answer calls the task off.
 */
#include "polish/ProviderCall.h"

#include "platform/Clock.h"
#include "platform/Http.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace murmelo::ProviderCall {

namespace {

platform::HttpSession& session() {
    // Never destroyed: its worker may still be finishing a late answer when static objects go away.
    static auto* s = new platform::HttpSession(platform::HttpSessionConfig{"murmelo.polish", true, false});
    return *s;
}

// The result carries only an error; its other fields keep their defaults.
platform::HttpResult noAnswer(platform::URLError code, std::string detail) {
    platform::HttpResult r;
    r.error = platform::HttpError{code, std::move(detail)};
    return r;
}

}  // namespace

platform::HttpResult send(platform::HttpRequest request, const platform::Cancellation& cancel) {
    struct Wait {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<platform::HttpResult> result;
        bool calledOff = false;
    };
    if (cancel.cancelled()) return noAnswer(platform::URLError::cancelled, "called off before sending");
    auto wait = std::make_shared<Wait>();
    // A negative timeout counts as zero, so the deadline is never before now. For example, a
    // timeout of -5 read at monotonic 100 gives a deadline of 100.
    const double deadline = platform::Clock::monotonic() + std::max(0.0, request.timeout);
    // Both lambdas hold the shared_ptr, so Wait stays alive when they run after send has returned.
    platform::HttpTask task = session().send(std::move(request), [wait](platform::HttpResult result) {
        std::lock_guard<std::mutex> hold(wait->mutex);
        wait->result = std::move(result);
        wait->cv.notify_all();
    });
    cancel.onCancel([wait] {
        std::lock_guard<std::mutex> hold(wait->mutex);
        wait->calledOff = true;
        wait->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(wait->mutex);
    platform::Clock::waitUntil(lock, wait->cv, deadline, [&] { return wait->result.has_value() || wait->calledOff; });
    // An answer wins even when the cancel flag was also set before the wait woke.
    if (wait->result) return std::move(*wait->result);
    const bool calledOff = wait->calledOff;
    // The mutex is released before cancelling the task, so a callback that runs meanwhile can
    // still take it.
    lock.unlock();
    task.cancel();
    return calledOff ? noAnswer(platform::URLError::cancelled, "called off")
                     : noAnswer(platform::URLError::timedOut, "no answer within the limit");
}

}  // namespace murmelo::ProviderCall
