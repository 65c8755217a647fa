#pragma once
// A one-shot latch: of everyone who calls claim(), exactly one (the first) gets true. Races between
// a result and a timer, or between two answering tasks, use it so only the winner acts; the loser
// sees false and does nothing.
#include <mutex>

namespace murmelo {

class Once {
public:
    Once() = default;
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;

    // True for the first caller only; every later caller, on any thread, gets false.
    bool claim() {
        std::lock_guard<std::mutex> hold(lock_);
        if (done_) return false;
        done_ = true;
        return true;
    }
    // Whether some caller has already claimed it.
    bool done() const {
        std::lock_guard<std::mutex> hold(lock_);
        return done_;
    }

private:
    mutable std::mutex lock_;
    bool done_ = false;
};

}  // namespace murmelo
