#include "platform/SerialQueue.h"

#include "platform/RunLoop.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <vector>

namespace platform {
namespace {
// The live queues. Made once and never destroyed, so a queue that ends during the process's exit
// still finds them.
struct Registry {
    std::mutex mutex;
    std::condition_variable cv;  // a drain let go of a queue
    std::set<SerialQueue*> queues;
    std::map<SerialQueue*, int> draining;  // queues a drain is flushing now
};
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}
}  // namespace

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    thread_ = std::thread([this] { worker(); });
    {
        std::lock_guard<std::mutex> g(registry().mutex);
        registry().queues.insert(this);
    }
    Clock::addSource(this);
}

SerialQueue::~SerialQueue() {
    Clock::removeSource(this);
    {
        // A drain flushing this queue lets go of it before it ends.
        std::unique_lock<std::mutex> g(registry().mutex);
        registry().queues.erase(this);
        registry().cv.wait(g, [this] { return !registry().draining.count(this); });
    }
    {
        std::lock_guard<std::mutex> g(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SerialQueue::async(Job job) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        jobs_.push_back(std::move(job));
    }
    Task::noteActivity();
    cv_.notify_all();
}

void SerialQueue::asyncAfter(double delay, Job job) {
    if (delay <= 0) return async(std::move(job));
    {
        std::lock_guard<std::mutex> g(mutex_);
        delayed_.emplace(Clock::monotonicNanos() + Clock::toNanos(delay), std::move(job));
    }
    cv_.notify_all();
}

void SerialQueue::sync(const Job& job) {
    if (isCurrent()) {
        job();
        return;
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    async([&] {
        job();
        std::lock_guard<std::mutex> g(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lk(m);
    cv.wait(lk, [&] { return done; });
}

void SerialQueue::flush() { flushUntil(std::nullopt); }

bool SerialQueue::flushUntil(std::optional<double> deadline) {
    if (isCurrent()) return true;
    std::unique_lock<std::mutex> lk(mutex_);
    const auto idle = [&] { return jobs_.empty() && !running_; };
    if (!Clock::isVirtual()) {
        if (!deadline) {
            idleCv_.wait(lk, idle);
            return true;
        }
        return Clock::waitUntil(lk, idleCv_, *deadline, idle);
    }
    // Under the virtual clock a job may be waiting for time to pass; it can only finish once the
    // clock moves on, so waiting for it here would never end. A job stuck on anything else is given
    // the time left before the deadline in real time, as nothing moves the virtual clock meanwhile.
    const auto worker = thread_.get_id();
    const auto realEnd = deadline ? std::chrono::steady_clock::now() +
                                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                            std::chrono::duration<double>(std::clamp(*deadline - Clock::monotonic(), 0.0, 1e6)))
                                  : std::chrono::steady_clock::time_point::max();
    while (!idle()) {
        if (Clock::isParked(worker)) return true;
        if (std::chrono::steady_clock::now() >= realEnd) return false;
        idleCv_.wait_for(lk, std::chrono::milliseconds(1));
    }
    return true;
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

size_t SerialQueue::pendingDelayed() const {
    std::lock_guard<std::mutex> g(mutex_);
    return delayed_.size();
}

void SerialQueue::drainAll() { drainAllUntil(std::numeric_limits<double>::infinity()); }

std::optional<std::string> SerialQueue::drainAllUntil(double deadline) {
    Registry& r = registry();
    std::vector<SerialQueue*> qs;
    {
        std::lock_guard<std::mutex> g(r.mutex);
        qs.assign(r.queues.begin(), r.queues.end());
    }
    for (auto* q : qs) {
        {
            // Held while flushing (not the lock: a job may make a new queue), so it is not destroyed meanwhile.
            std::lock_guard<std::mutex> g(r.mutex);
            if (!r.queues.count(q)) continue;
            ++r.draining[q];
        }
        const bool done = std::isinf(deadline) ? q->flushUntil(std::nullopt) : q->flushUntil(deadline);
        std::optional<std::string> busy;
        if (!done) busy = q->label_;
        {
            std::lock_guard<std::mutex> g(r.mutex);
            if (--r.draining[q] == 0) r.draining.erase(q);
        }
        r.cv.notify_all();
        if (busy) return busy;
    }
    return std::nullopt;
}

bool SerialQueue::allWaitingForClock() {
    // The workers running a job are noted under the queues' locks and asked about after: the clock
    // takes its own lock, never while a queue's is held.
    std::vector<std::thread::id> running;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> g(r.mutex);
        for (auto* q : r.queues) {
            std::lock_guard<std::mutex> held(q->mutex_);
            if (!q->jobs_.empty()) return false;
            if (q->running_) running.push_back(q->thread_.get_id());
        }
    }
    return std::all_of(running.begin(), running.end(), [](std::thread::id t) { return Clock::isParked(t); });
}

std::optional<int64_t> SerialQueue::nextDeadline() {
    std::lock_guard<std::mutex> g(mutex_);
    if (delayed_.empty()) return std::nullopt;
    return delayed_.begin()->first;
}

void SerialQueue::fireDue(int64_t now) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        while (!delayed_.empty() && delayed_.begin()->first <= now) {
            jobs_.push_back(std::move(delayed_.begin()->second));
            delayed_.erase(delayed_.begin());
            Task::noteActivity();
        }
    }
    cv_.notify_all();
    // Virtual time only moves on once the released work has run, as it would have in real time.
    flush();
}

void SerialQueue::clockChanged() {
    { std::lock_guard<std::mutex> g(mutex_); }  // a worker between its check and its wait sees the change
    cv_.notify_all();
}

uint64_t SerialQueue::sleepCount() const {
    std::lock_guard<std::mutex> g(mutex_);
    return sleeps_;
}

void SerialQueue::worker() {
    std::unique_lock<std::mutex> lk(mutex_);
    for (;;) {
        if (!Clock::isVirtual()) {
            const int64_t now = Clock::monotonicNanos();
            while (!delayed_.empty() && delayed_.begin()->first <= now) {
                jobs_.push_back(std::move(delayed_.begin()->second));
                delayed_.erase(delayed_.begin());
                Task::noteActivity();
            }
        }
        if (!jobs_.empty()) {
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            running_ = true;
            lk.unlock();
            if (job) job();
            // What the job captured ends here, outside the lock: a destructor may queue more work.
            job = nullptr;
            lk.lock();
            running_ = false;
            if (jobs_.empty()) idleCv_.notify_all();
            continue;
        }
        if (stop_) break;
        idleCv_.notify_all();
        // Asleep until a job comes, the next delayed job is due on the real clock, or the clock
        // changes (a virtual clock releases delayed jobs itself, through fireDue).
        ++sleeps_;
        if (!delayed_.empty() && !Clock::isVirtual()) {
            const double wait = std::max(0.0, static_cast<double>(delayed_.begin()->first - Clock::monotonicNanos()) / 1e9);
            cv_.wait_for(lk, std::chrono::duration<double>(wait));
        } else {
            cv_.wait(lk);
        }
    }
}

}  // namespace platform
