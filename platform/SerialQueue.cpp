#include "platform/SerialQueue.h"

#include "platform/RunLoop.h"

#include <algorithm>
#include <set>
#include <vector>

namespace platform {
namespace {
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::set<SerialQueue*>& registry() {
    static std::set<SerialQueue*> s;
    return s;
}
}  // namespace

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    thread_ = std::thread([this] { worker(); });
    {
        std::lock_guard<std::mutex> g(registryMutex());
        registry().insert(this);
    }
    Clock::addSource(this);
}

SerialQueue::~SerialQueue() {
    Clock::removeSource(this);
    {
        std::lock_guard<std::mutex> g(registryMutex());
        registry().erase(this);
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

void SerialQueue::flush() {
    if (isCurrent()) return;
    std::unique_lock<std::mutex> lk(mutex_);
    if (!Clock::isVirtual()) {
        idleCv_.wait(lk, [&] { return jobs_.empty() && !running_; });
        return;
    }
    // Under the virtual clock a job may be waiting for time to pass; it can only finish once the
    // clock moves on, so waiting for it here would never end.
    const auto worker = thread_.get_id();
    while (!(jobs_.empty() && !running_)) {
        if (Clock::isParked(worker)) return;
        idleCv_.wait_for(lk, std::chrono::milliseconds(1));
    }
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

size_t SerialQueue::pendingDelayed() const {
    std::lock_guard<std::mutex> g(mutex_);
    return delayed_.size();
}

void SerialQueue::drainAll() {
    std::vector<SerialQueue*> qs;
    {
        std::lock_guard<std::mutex> g(registryMutex());
        qs.assign(registry().begin(), registry().end());
    }
    for (auto* q : qs) q->flush();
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
        }
    }
    cv_.notify_all();
    // Virtual time only moves on once the released work has run, as it would have in real time.
    flush();
}

void SerialQueue::worker() {
    std::unique_lock<std::mutex> lk(mutex_);
    for (;;) {
        if (!Clock::isVirtual()) {
            const int64_t now = Clock::monotonicNanos();
            while (!delayed_.empty() && delayed_.begin()->first <= now) {
                jobs_.push_back(std::move(delayed_.begin()->second));
                delayed_.erase(delayed_.begin());
            }
        }
        if (!jobs_.empty()) {
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            running_ = true;
            lk.unlock();
            if (job) job();
            lk.lock();
            running_ = false;
            if (jobs_.empty()) idleCv_.notify_all();
            continue;
        }
        if (stop_) break;
        idleCv_.notify_all();
        if (!delayed_.empty() && !Clock::isVirtual()) {
            const double wait = std::max(0.0, static_cast<double>(delayed_.begin()->first - Clock::monotonicNanos()) / 1e9);
            cv_.wait_for(lk, std::chrono::duration<double>(std::min(wait, 0.5)));
        } else {
            cv_.wait_for(lk, std::chrono::milliseconds(500));
        }
    }
}

namespace Task {
namespace {
std::mutex& taskMutex() {
    static std::mutex m;
    return m;
}
std::condition_variable& taskCv() {
    static std::condition_variable cv;
    return cv;
}
int& running() {
    static int n = 0;
    return n;
}
}  // namespace

void detached(std::function<void()> body) {
    {
        std::lock_guard<std::mutex> g(taskMutex());
        ++running();
    }
    std::thread([body = std::move(body)] {
        body();
        std::lock_guard<std::mutex> g(taskMutex());
        --running();
        taskCv().notify_all();
    }).detach();
}

void waitAll() {
    std::unique_lock<std::mutex> lk(taskMutex());
    taskCv().wait(lk, [] { return running() == 0; });
}
}  // namespace Task

}  // namespace platform
