#include "speech/StartWait.h"

#include "speech/MainHop.h"

namespace murmelo {

std::future<bool> StartWait::arm(platform::SerialQueue& timers, double limit) {
    once_ = std::make_shared<Once>();
    promise_ = std::make_shared<std::promise<bool>>();
    auto answer = promise_->get_future();
    timers.asyncAfter(limit, [once = once_, promise = promise_] {
        if (once->claim()) promise->set_value(false);
    });
    return answer;
}

void StartWait::gaveUp() {
    // With no waiter left, the start already ended and saw the timer win: it ended the take itself.
    if (!once_) return;
    once_.reset();
    promise_.reset();
    gaveUp_ = true;
}

StartWait::Outcome StartWait::startEnded() {
    Outcome out = gaveUp_ ? Outcome::gaveUp : Outcome::none;
    if (once_) {
        if (once_->claim()) {
            promise_->set_value(true);
            out = Outcome::resumed;
        } else {
            out = Outcome::gaveUp;  // the timer won: the stop is gone
        }
    }
    once_.reset();
    promise_.reset();
    gaveUp_ = false;
    return out;
}

bool StartWait::stop(std::mutex& flagsLock, std::atomic<bool>& isRunning, const std::atomic<bool>& starting,
                     platform::SerialQueue& timers, const std::function<void(const std::string&)>& onError) {
    std::future<bool> started;
    {
        std::lock_guard<std::mutex> g(flagsLock);
        if (isRunning) {
            isRunning = false;
            return true;
        }
        if (!starting || waiting()) return false;
        started = arm(timers);  // the take is still starting: wait for it
    }
    const bool ran = started.get();
    {
        std::lock_guard<std::mutex> g(flagsLock);
        if (!ran) gaveUp();
        else if (!isRunning) return false;  // the start failed; its caller heard why
        else isRunning = false;
    }
    if (!ran) {
        if (onError) {
            auto cb = onError;
            MainHop::post([cb] { cb(notStartedInTime); });
        }
        return false;
    }
    return true;
}

}  // namespace murmelo
