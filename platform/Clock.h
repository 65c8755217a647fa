#pragma once
// Every "now", delay, timer and sleep of the product goes through Clock, so tests can swap in a
// virtual clock and step it exactly (0.3 s, 1.5 s, 6 h) without sleeping.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace platform {

class Clock {
public:
    // Wall clock: seconds since 1970-01-01 UTC.
    static double now();
    // The month of now() in the local time zone as "yyyy-MM" (what monthly ledgers are keyed by); ""
    // when it cannot be formatted.
    static std::string localMonth();
    // Monotonic seconds from an arbitrary origin; never goes back. Timers are keyed on it.
    static double monotonic();
    // The same in whole nanoseconds: exact under the virtual clock, for comparisons at a limit.
    static int64_t monotonicNanos();
    static int64_t toNanos(double seconds);  // rounded to the nearest nanosecond
    // Monotonic host time in ticks; ticks * numer / denom = nanoseconds.
    struct Timebase { uint32_t numer = 1; uint32_t denom = 1; };
    static uint64_t hostTicks();
    static Timebase timebase();
    static uint64_t ticksToNanos(uint64_t ticks);
    static uint64_t nanosToTicks(uint64_t nanos);
    // Seconds since the machine started (uptime), on the same monotonic base.
    static double uptime();

    // ---- virtual clock (tests) ----
    // Switch to a virtual clock whose wall time starts at `wallStart` (1,800,000,000 s is the usual test date).
    static void useVirtual(double wallStart = 1'800'000'000.0, Timebase tb = {125, 3});
    static void useReal();
    static bool isVirtual();
    // Move virtual time forward, firing every due timer of every registered source in deadline order.
    // Called on the main thread. In real mode it simply runs the main loop for that long.
    static void advance(double seconds);
    // Set the virtual wall clock without firing anything (a clock change by the person).
    static void setWallTime(double secondsSince1970);

    // Pause the calling thread. Virtual mode: on the main thread this advances the clock;
    // on another thread it blocks until the main thread's advances reach the deadline.
    static void sleep(double seconds);
    // Wait on `cv` until `pred` holds or the monotonic deadline passes; true when pred holds.
    // Virtual mode wakes the waiter when advance() passes the deadline.
    static bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double monotonicDeadline,
                          const std::function<bool()>& pred);

    // A source of timed work (the main loop's timers, queues' delayed jobs) the virtual clock fires.
    class Source {
    public:
        virtual ~Source() = default;
        virtual std::optional<int64_t> nextDeadline() = 0;  // monotonic nanoseconds
        virtual void fireDue(int64_t monotonicNowNanos) = 0;
        // The clock switched between virtual and real: a source sleeping on one looks at the other.
        virtual void clockChanged() {}
    };
    // Seconds from now to the earliest deadline of every source (0 when one is due); none when
    // nothing will ever be due.
    static std::optional<double> untilNextDeadline();
    static void addSource(Source* s);
    static void removeSource(Source* s);
    // Wake every thread blocked in sleep()/waitUntil() so it re-checks its deadline.
    static void notifyWaiters();
    // Threads now blocked in a virtual sleep() or waitUntil() (tests wait for a worker to park).
    static int parkedCount();
    // Whether `thread` is waiting for virtual time to pass (it cannot finish until the clock moves).
    static bool isParked(std::thread::id thread);
    // Seconds of virtual time `thread` still waits for (its earliest deadline); none when it is not
    // parked. Tells a worker's short pause from a long wait it makes at another step.
    static std::optional<double> parkedFor(std::thread::id thread);
};

}  // namespace platform
