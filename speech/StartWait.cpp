#include "speech/StartWait.h"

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

}  // namespace murmelo
