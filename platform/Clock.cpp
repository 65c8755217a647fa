#include "platform/Clock.h"

#include "platform/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace platform {
namespace {

struct VirtualState {
    std::atomic<bool> on{false};
    std::atomic<double> mono{1000.0};
    std::atomic<double> wallAtMonoZero{0.0};
    Clock::Timebase timebase{1, 1};
};

VirtualState& vs() {
    static VirtualState s;
    return s;
}

std::mutex& sourcesMutex() {
    static std::mutex m;
    return m;
}
std::vector<Clock::Source*>& sources() {
    static std::vector<Clock::Source*> s;
    return s;
}

// Threads blocked in a virtual sleep or wait are parked here and woken on every advance.
std::mutex& waitMutex() {
    static std::mutex m;
    return m;
}
std::condition_variable& waitCv() {
    static std::condition_variable cv;
    return cv;
}
std::set<std::condition_variable*>& waitingCvs() {
    static std::set<std::condition_variable*> s;
    return s;
}

double realMono() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

double Clock::now() {
    if (vs().on) return vs().wallAtMonoZero.load() + vs().mono.load();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double Clock::monotonic() { return vs().on ? vs().mono.load() : realMono(); }

double Clock::uptime() { return monotonic(); }

Clock::Timebase Clock::timebase() { return vs().on ? vs().timebase : Timebase{1, 1}; }

uint64_t Clock::ticksToNanos(uint64_t ticks) {
    auto tb = timebase();
    return static_cast<uint64_t>(static_cast<__uint128_t>(ticks) * tb.numer / tb.denom);
}

uint64_t Clock::nanosToTicks(uint64_t nanos) {
    auto tb = timebase();
    return static_cast<uint64_t>(static_cast<__uint128_t>(nanos) * tb.denom / tb.numer);
}

uint64_t Clock::hostTicks() { return nanosToTicks(static_cast<uint64_t>(monotonic() * 1e9)); }

void Clock::useVirtual(double wallStart, Timebase tb) {
    vs().timebase = tb.numer && tb.denom ? tb : Timebase{1, 1};
    vs().mono = 1000.0;
    vs().wallAtMonoZero = wallStart - 1000.0;
    vs().on = true;
}

void Clock::useReal() {
    vs().on = false;
    notifyWaiters();
}

bool Clock::isVirtual() { return vs().on; }

void Clock::setWallTime(double secondsSince1970) { vs().wallAtMonoZero = secondsSince1970 - vs().mono.load(); }

void Clock::advance(double seconds) {
    if (!vs().on) {
        RunLoop::main().runFor(seconds);
        return;
    }
    const double target = vs().mono.load() + std::max(0.0, seconds);
    for (;;) {
        // Let work posted so far run before time moves on.
        if (RunLoop::isMainThread()) RunLoop::main().drainPosted();
        Source* next = nullptr;
        double nextAt = 0;
        {
            std::lock_guard<std::mutex> g(sourcesMutex());
            for (auto* s : sources()) {
                auto d = s->nextDeadline();
                if (d && *d <= target && (!next || *d < nextAt)) {
                    next = s;
                    nextAt = *d;
                }
            }
        }
        if (!next) break;
        if (nextAt > vs().mono.load()) vs().mono = nextAt;
        notifyWaiters();
        next->fireDue(vs().mono.load());
    }
    vs().mono = target;
    notifyWaiters();
    if (RunLoop::isMainThread()) RunLoop::main().drainPosted();
}

void Clock::sleep(double seconds) {
    if (seconds <= 0) return;
    if (!vs().on) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return;
    }
    if (RunLoop::isMainThread()) {
        advance(seconds);
        return;
    }
    const double deadline = vs().mono.load() + seconds;
    std::unique_lock<std::mutex> lk(waitMutex());
    while (vs().on && vs().mono.load() < deadline) waitCv().wait_for(lk, std::chrono::milliseconds(50));
}

bool Clock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                      const std::function<bool()>& pred) {
    if (!vs().on) {
        const double left = deadline - realMono();
        if (left <= 0) return pred();
        return cv.wait_for(lock, std::chrono::duration<double>(left), pred);
    }
    {
        std::lock_guard<std::mutex> g(waitMutex());
        waitingCvs().insert(&cv);
    }
    bool ok = pred();
    while (!ok && vs().on && vs().mono.load() < deadline) {
        cv.wait_for(lock, std::chrono::milliseconds(50));
        ok = pred();
    }
    {
        std::lock_guard<std::mutex> g(waitMutex());
        waitingCvs().erase(&cv);
    }
    return ok || pred();
}

void Clock::addSource(Source* s) {
    std::lock_guard<std::mutex> g(sourcesMutex());
    sources().push_back(s);
}

void Clock::removeSource(Source* s) {
    std::lock_guard<std::mutex> g(sourcesMutex());
    auto& v = sources();
    v.erase(std::remove(v.begin(), v.end(), s), v.end());
}

void Clock::notifyWaiters() {
    std::lock_guard<std::mutex> g(waitMutex());
    waitCv().notify_all();
    for (auto* cv : waitingCvs()) cv->notify_all();
}

}  // namespace platform
