#pragma once
// State a library keeps for the whole process (a shared client's rest, a shared queue's running job)
// that one test case would hand to the next when many cases share a process. The library registers
// how to put such state back as it makes it; the tests' main runs every registration after each
// case, once the case's background work has settled. The app never runs them.
#include <functional>
#include <mutex>
#include <vector>

namespace platform::CaseReset {

struct Registry {
    std::mutex lock;
    std::vector<std::function<void()>> resets;
};

inline Registry& registry() {
    static auto* r = new Registry;  // never destroyed: a registration may come late at exit
    return *r;
}

inline void add(std::function<void()> reset) {
    auto& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.resets.push_back(std::move(reset));
}

// Main thread, between cases.
inline void runAll() {
    std::vector<std::function<void()>> resets;
    {
        auto& r = registry();
        std::lock_guard<std::mutex> hold(r.lock);
        resets = r.resets;
    }
    for (auto& reset : resets) reset();
}

}  // namespace platform::CaseReset
