#include "platform/RunLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

RunLoop::RunLoop() : thread_(std::this_thread::get_id()) {
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    Clock::addSource(this);
}

RunLoop& RunLoop::main() {
    static RunLoop* loop = new RunLoop();  // lives for the process; timers may fire during exit
    return *loop;
}

bool RunLoop::isMainThread() { return std::this_thread::get_id() == main().thread_; }

void RunLoop::post(Job job) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        posted_.push_back(std::move(job));
    }
    wake();
}

RunLoop::TimerId RunLoop::postAfter(double delay, Job job) { return addTimer(delay, false, std::move(job)); }

RunLoop::TimerId RunLoop::addTimer(double interval, bool repeats, Job job, double) {
    std::lock_guard<std::mutex> g(mutex_);
    const TimerId id = nextId_++;
    const int64_t step = Clock::toNanos(std::max(0.0, interval));
    timers_[id] = Timer{Clock::monotonicNanos() + step, step, repeats, std::move(job)};
    wake();  // the new deadline may come before the one the loop sleeps towards
    return id;
}

void RunLoop::cancel(TimerId id) {
    // The job ends after the lock is let go: its captures may hold the last reference to an object
    // whose end cancels timers of its own.
    Job gone;
    std::lock_guard<std::mutex> g(mutex_);
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    gone = std::move(it->second.job);
    timers_.erase(it);
}

bool RunLoop::isScheduled(TimerId id) const {
    std::lock_guard<std::mutex> g(mutex_);
    return timers_.count(id) > 0;
}

size_t RunLoop::scheduledTimerCount() const {
    std::lock_guard<std::mutex> g(mutex_);
    return timers_.size();
}

std::optional<int64_t> RunLoop::nextDeadline() {
    std::lock_guard<std::mutex> g(mutex_);
    std::optional<int64_t> best;
    for (auto& [id, t] : timers_)
        if (!best || t.deadline < *best) best = t.deadline;
    return best;
}

bool RunLoop::fireOneDueTimer(int64_t now) {
    Job job;
    {
        std::lock_guard<std::mutex> g(mutex_);
        auto due = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->second.deadline <= now && (due == timers_.end() || it->second.deadline < due->second.deadline))
                due = it;
        if (due == timers_.end()) return false;
        job = due->second.job;
        if (due->second.repeats && due->second.interval > 0) {
            // Next fire keyed on the planned deadline so a repeating timer does not drift.
            due->second.deadline += due->second.interval;
            if (due->second.deadline <= now) due->second.deadline = now + due->second.interval;
        } else {
            timers_.erase(due);
        }
    }
    if (job) job();
    return true;
}

void RunLoop::fireDue(int64_t monotonicNowNanos) {
    fireOneDueTimer(monotonicNowNanos);
    drainPosted();
}

void RunLoop::drainPosted() {
    for (;;) {
        std::deque<Job> batch;
        {
            std::lock_guard<std::mutex> g(mutex_);
            batch.swap(posted_);
        }
        if (batch.empty()) break;
        for (auto& j : batch)
            if (j) j();
    }
    if (!Clock::isVirtual()) {
        const int64_t now = Clock::monotonicNanos();
        while (fireOneDueTimer(now)) {
        }
    }
}

void RunLoop::processQtEvents() {
    if (QCoreApplication::instance() && isMainThread()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void RunLoop::wake() {
    const uint64_t one = 1;
    // Only write(2) here: this runs in signal handlers. A full counter is still readable, so a
    // failed write loses nothing.
    const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    (void)n;
}

void RunLoop::clearWake() {
    uint64_t count = 0;
    while (::read(wakeFd_, &count, sizeof count) > 0) {
    }
}

void RunLoop::requestQuitFromSignal() {
    signalQuit_.store(true);
    wake();
}

bool RunLoop::hasPosted() const {
    std::lock_guard<std::mutex> g(mutex_);
    return !posted_.empty();
}

void RunLoop::runOnce(double maxWait) {
    // Cleared before looking for work: whatever asks after this point leaves the descriptor readable
    // and ends the sleep below at once.
    clearWake();
    drainPosted();
    processQtEvents();
    if (Clock::isVirtual()) return;
    double wait = std::max(0.0, maxWait);
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!posted_.empty()) return;
        const int64_t now = Clock::monotonicNanos();
        for (auto& [id, t] : timers_) wait = std::min(wait, std::max(0.0, static_cast<double>(t.deadline - now) / 1e9));
    }
    if (quitRequested_ || signalQuit_) return;
    if (wait > 0) sleepFor(wait);
}

void RunLoop::sleepFor(double seconds) {
    // An hour at most: the loop then looks again, which costs nothing, and no limit overflows.
    seconds = std::min(seconds, 3600.0);
    ++sleeps_;
    sleeping_ = true;
    if (QCoreApplication::instance() && isMainThread()) {
        // Qt's dispatcher does the sleeping: it wakes for its own events, for our descriptor and for
        // a timer set at our next deadline.
        if (!wakeNotifier_) {
            wakeNotifier_ = new QSocketNotifier(wakeFd_, QSocketNotifier::Read);  // lives for the process
            QObject::connect(wakeNotifier_, &QSocketNotifier::activated, [this] { clearWake(); });
        }
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer);
        deadline.start(static_cast<int>(std::ceil(seconds * 1000.0)));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    } else {
        pollfd p{wakeFd_, POLLIN, 0};
        const int64_t ns = Clock::toNanos(seconds);
        const timespec limit{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        ::ppoll(&p, 1, &limit, nullptr);
    }
    sleeping_ = false;
}

void RunLoop::runFor(double seconds) {
    if (Clock::isVirtual()) {
        drainPosted();
        processQtEvents();
        Clock::advance(seconds);
        processQtEvents();
        return;
    }
    const double end = Clock::monotonic() + std::max(0.0, seconds);
    do {
        runOnce(end - Clock::monotonic());
    } while (Clock::monotonic() < end);
}

bool RunLoop::runUntil(const std::function<bool()>& done, double timeout) {
    const double end = Clock::monotonic() + timeout;
    while (!done()) {
        if (Clock::monotonic() >= end) return done();
        runFor(std::min(0.01, std::max(0.0, end - Clock::monotonic())));
    }
    return true;
}

int RunLoop::run() {
    // A quit asked for before the run (a launch that terminates) ends it at once; the request is
    // used up when the run ends, so later turns of the loop sleep as usual.
    while (!quitRequested_) {
        runOnce(Clock::isVirtual() ? 0.05 : kForever);
        if (sliceHook_) sliceHook_();
        if (Clock::isVirtual()) Clock::advance(0.05);
    }
    quitRequested_ = false;
    return quitCode_;
}

void RunLoop::quit(int code) {
    quitCode_ = code;
    quitRequested_ = true;
    wake();
}

}  // namespace platform
