#pragma once
// Cooperative cancellation of background work: whoever started the work may call it off, and the work
// notices at its next look (a check of cancelled(), or a sleep that ends early). Copies share one state,
// so the work and the one cancelling it each hold their own copy.
#include <functional>
#include <memory>

namespace platform {

class Cancellation {
public:
    Cancellation();

    bool cancelled() const;
    // Calls the work off; every later cancel() does nothing. Wakes sleep() at once and runs the
    // handlers given to onCancel(), once each, on the calling thread.
    void cancel() const;
    // Sleep on the Clock (virtual in tests); ends early when cancelled. True when the whole time passed
    // without a cancel.
    bool sleep(double seconds) const;
    // Run `handler` when the work is called off (at once when it already is). For work that waits on
    // something other than sleep(), such as a reply it can abandon.
    void onCancel(std::function<void()> handler) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform
