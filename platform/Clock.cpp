#include "platform/Clock.h"

#include "platform/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace platform {
namespace {

struct VirtualState {
    std::atomic<bool> on{false};
    std::atomic<int64_t> nanos{1'000'000'000'000};  // exact virtual monotonic time
    std::atomic<double> wallAtMonoZero{0.0};
    Clock::Timebase timebase{1, 1};
};

// Every piece of the clock's state is made once and never destroyed: a thread still sleeping, waiting
// or unregistering a source while the process exits must not touch a destroyed object.
VirtualState& vs() {
    static auto* s = new VirtualState;
    return *s;
}

std::mutex& sourcesMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<Clock::Source*>& sources() {
    static auto* s = new std::vector<Clock::Source*>;
    return *s;
}

// Threads blocked in a virtual sleep or wait are parked here and woken on every advance.
std::mutex& waitMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::condition_variable& waitCv() {
    static auto* cv = new std::condition_variable;
    return *cv;
}
int& parked() {
    static auto* n = new int(0);
    return *n;
}
// Each parked thread with the virtual time it waits for.
std::multimap<std::thread::id, double>& parkedThreads() {
    static auto* s = new std::multimap<std::thread::id, double>;
    return *s;
}
void unpark() {
    auto it = parkedThreads().find(std::this_thread::get_id());
    if (it != parkedThreads().end()) parkedThreads().erase(it);
}
std::set<std::condition_variable*>& waitingCvs() {
    static auto* s = new std::set<std::condition_variable*>;
    return *s;
}

double realMono() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double virtualMono() { return static_cast<double>(vs().nanos.load()) / 1e9; }


}  // namespace

double Clock::now() {
    if (vs().on) return vs().wallAtMonoZero.load() + virtualMono();
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double Clock::monotonic() { return vs().on ? virtualMono() : realMono(); }

int64_t Clock::toNanos(double seconds) { return static_cast<int64_t>(std::llround(seconds * 1e9)); }

int64_t Clock::monotonicNanos() {
    if (vs().on) return vs().nanos.load();
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

double Clock::uptime() { return monotonic(); }

// The real clock counts host ticks as an Apple-silicon Mac does (125/3 ns a tick), so code that mixes up
// ticks and nanoseconds is caught on every run, not only under the virtual clock.
Clock::Timebase Clock::timebase() { return vs().on ? vs().timebase : Timebase{125, 3}; }

uint64_t Clock::ticksToNanos(uint64_t ticks) {
    auto tb = timebase();
    return static_cast<uint64_t>(static_cast<__uint128_t>(ticks) * tb.numer / tb.denom);
}

uint64_t Clock::nanosToTicks(uint64_t nanos) {
    auto tb = timebase();
    return static_cast<uint64_t>(static_cast<__uint128_t>(nanos) * tb.denom / tb.numer);
}

uint64_t Clock::hostTicks() { return nanosToTicks(static_cast<uint64_t>(monotonicNanos())); }

void Clock::useVirtual(double wallStart, Timebase tb) {
    vs().timebase = tb.numer && tb.denom ? tb : Timebase{1, 1};
    vs().nanos = 1'000'000'000'000;
    vs().wallAtMonoZero = wallStart - 1000.0;
    vs().on = true;
}

void Clock::useReal() {
    vs().on = false;
    notifyWaiters();
    std::lock_guard<std::mutex> g(sourcesMutex());
    for (auto* s : sources()) s->clockChanged();
}

bool Clock::isVirtual() { return vs().on; }

void Clock::setWallTime(double secondsSince1970) { vs().wallAtMonoZero = secondsSince1970 - virtualMono(); }

void Clock::advance(double seconds) {
    if (!vs().on) {
        RunLoop::main().runFor(seconds);
        return;
    }
    const int64_t targetNanos = vs().nanos.load() + static_cast<int64_t>(std::llround(std::max(0.0, seconds) * 1e9));
    for (;;) {
        // Let work posted so far run before time moves on.
        if (RunLoop::isMainThread()) RunLoop::main().drainPosted();
        Source* next = nullptr;
        int64_t nextAt = 0;
        {
            std::lock_guard<std::mutex> g(sourcesMutex());
            for (auto* s : sources()) {
                auto d = s->nextDeadline();
                if (d && *d <= targetNanos && (!next || *d < nextAt)) {
                    next = s;
                    nextAt = *d;
                }
            }
        }
        if (!next) break;
        if (nextAt > vs().nanos.load()) vs().nanos = nextAt;
        notifyWaiters();
        next->fireDue(vs().nanos.load());
    }
    if (targetNanos > vs().nanos.load()) vs().nanos = targetNanos;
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
    std::unique_lock<std::mutex> lk(waitMutex());
    // Counted in whole nanoseconds, as advance() counts: a deadline summed in doubles can land a hair
    // past the time advance() reaches, and the sleeper would miss its step.
    const int64_t deadlineNanos = vs().nanos.load() + toNanos(seconds);
    const double deadline = static_cast<double>(deadlineNanos) / 1e9;
    ++parked();
    parkedThreads().emplace(std::this_thread::get_id(), deadline);
    while (vs().on && vs().nanos.load() < deadlineNanos) waitCv().wait_for(lk, std::chrono::milliseconds(50));
    unpark();
    --parked();
}

bool Clock::isParked(std::thread::id thread) {
    std::lock_guard<std::mutex> g(waitMutex());
    // A thread whose time has come is about to run again: it is no longer waiting on the clock.
    auto [a, b] = parkedThreads().equal_range(thread);
    for (auto it = a; it != b; ++it)
        if (virtualMono() < it->second) return true;
    return false;
}

std::optional<double> Clock::parkedFor(std::thread::id thread) {
    std::lock_guard<std::mutex> g(waitMutex());
    std::optional<double> left;
    const double now = virtualMono();
    auto [a, b] = parkedThreads().equal_range(thread);
    for (auto it = a; it != b; ++it)
        if (now < it->second && (!left || it->second - now < *left)) left = it->second - now;
    return left;
}

int Clock::parkedCount() {
    std::lock_guard<std::mutex> g(waitMutex());
    return parked();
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
        ++parked();
        parkedThreads().emplace(std::this_thread::get_id(), deadline);
    }
    bool ok = pred();
    while (!ok && vs().on && virtualMono() < deadline) {
        cv.wait_for(lock, std::chrono::milliseconds(50));
        ok = pred();
    }
    {
        std::lock_guard<std::mutex> g(waitMutex());
        waitingCvs().erase(&cv);
        --parked();
        unpark();
    }
    return ok || pred();
}

std::optional<double> Clock::untilNextDeadline() {
    std::optional<int64_t> best;
    {
        std::lock_guard<std::mutex> g(sourcesMutex());
        for (auto* s : sources())
            if (auto d = s->nextDeadline(); d && (!best || *d < *best)) best = d;
    }
    if (!best) return std::nullopt;
    return static_cast<double>(std::max<int64_t>(0, *best - monotonicNanos())) / 1e9;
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
