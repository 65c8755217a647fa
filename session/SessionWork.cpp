#include "session/SessionWork.h"

#include "platform/Clock.h"

#include <mutex>
#include <set>
#include <thread>

namespace murmelo::SessionWork {

struct Call {
    bool started = false;
    bool ended = false;
    std::thread::id thread;
};

namespace {
std::mutex& lock() {
    static std::mutex m;
    return m;
}
std::set<std::shared_ptr<Call>>& calls() {
    static std::set<std::shared_ptr<Call>> s;
    return s;
}
}  // namespace

std::shared_ptr<Call> handOut() {
    auto call = std::make_shared<Call>();
    std::lock_guard<std::mutex> g(lock());
    calls().insert(call);
    return call;
}

void begins(const std::shared_ptr<Call>& call) {
    std::lock_guard<std::mutex> g(lock());
    call->started = true;
    call->thread = std::this_thread::get_id();
}

void ends(const std::shared_ptr<Call>& call) {
    std::lock_guard<std::mutex> g(lock());
    call->ended = true;
}

void reported(const std::shared_ptr<Call>& call) {
    std::lock_guard<std::mutex> g(lock());
    calls().erase(call);
}

bool quiet() {
    std::lock_guard<std::mutex> g(lock());
    for (const auto& c : calls()) {
        // Not begun, or finished with its answer not yet on the main loop, or running: not settled,
        // unless it is waiting for the clock.
        if (!c->started || c->ended) return false;
        if (!platform::Clock::isParked(c->thread)) return false;
    }
    return true;
}

}  // namespace murmelo::SessionWork
