#pragma once
// The main thread's run loop: posted jobs, timers on platform::Clock, and Qt's events when the
// application object exists. Everything that touches interface state runs here. Between slices it
// sleeps until a timer is due, a job is posted, a Qt event arrives or quit is asked, so an idle
// application does not wake.
#include "platform/Clock.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

class QSocketNotifier;

namespace platform {

class RunLoop : public Clock::Source {
public:
    using Job = std::function<void()>;
    using TimerId = uint64_t;
    // A wait with no limit: until something is due.
    static constexpr double kForever = 1e18;

    // The loop of the main thread: the thread that first asks for it.
    static RunLoop& main();
    static bool isMainThread();

    // Run `job` on the main loop, after what was posted before it (FIFO per poster). Any thread.
    void post(Job job);
    // One-shot timer; `delay` seconds on the clock.
    TimerId postAfter(double delay, Job job);
    // Repeating (or one-shot) timer. A repeating timer may invalidate itself from its own callback.
    TimerId addTimer(double interval, bool repeats, Job job, double tolerance = 0);
    void cancel(TimerId id);
    bool isScheduled(TimerId id) const;
    size_t scheduledTimerCount() const;

    // Turn the loop on the calling (main) thread.
    void runFor(double seconds);                                        // at least once, until time passes
    bool runUntil(const std::function<bool()>& done, double timeout);   // true when `done` held
    void runOnce(double maxWait);                                        // one slice; sleeps at most maxWait
    void drainPosted();                                                  // run posted jobs and due timers now
    bool hasPosted() const;                                              // jobs posted and not yet run
    // Run until quit(); returns the code given to quit(). A quit asked for before the run ends it at
    // once; the run uses the request up.
    int run();
    void quit(int code = 0);
    bool quitting() const { return quitRequested_.load(); }
    // A signal-safe request to quit at the next slice (SIGTERM); wakes the sleeping loop.
    void requestQuitFromSignal();
    bool signalQuitRequested() const { return signalQuit_.load(); }
    // Called each slice while run() turns; the application uses it to answer a quit request.
    void setSliceHook(std::function<void()> hook) { sliceHook_ = std::move(hook); }

    // What tests observe: how many times the loop has gone to sleep, and whether it sleeps now.
    uint64_t sleepCount() const { return sleeps_.load(); }
    bool sleeping() const { return sleeping_.load(); }

    // Clock::Source
    std::optional<int64_t> nextDeadline() override;
    void fireDue(int64_t monotonicNowNanos) override;

private:
    RunLoop();
    struct Timer {
        int64_t deadline;  // monotonic nanoseconds
        int64_t interval;
        bool repeats;
        Job job;
    };
    void processQtEvents();
    bool fireOneDueTimer(int64_t now);
    void wake();        // any thread, and from a signal handler
    void clearWake();
    void sleepFor(double seconds);

    std::thread::id thread_;
    mutable std::mutex mutex_;
    int wakeFd_ = -1;  // an eventfd: readable while something asks the loop to turn
    QSocketNotifier* wakeNotifier_ = nullptr;  // the same descriptor, watched by Qt's dispatcher
    std::atomic<uint64_t> sleeps_{0};
    std::atomic<bool> sleeping_{false};
    std::deque<Job> posted_;
    std::map<TimerId, Timer> timers_;
    TimerId nextId_ = 1;
    std::atomic<bool> quitRequested_{false};
    std::atomic<bool> signalQuit_{false};
    int quitCode_ = 0;
    std::function<void()> sliceHook_;
};

}  // namespace platform
