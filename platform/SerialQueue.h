#pragma once
// Named serial queues: one worker thread each, jobs run in order. Delayed jobs wait on the Clock,
// so a virtual-clock test releases them with Clock::advance().
#include "platform/Clock.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class SerialQueue : public Clock::Source {
public:
    using Job = std::function<void()>;
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;  // runs what is queued, then joins
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    void async(Job job);
    void asyncAfter(double delay, Job job);
    // Run `job` on the queue and wait for it (never call from the queue itself: that runs it inline).
    void sync(const Job& job);
    // Wait until every job queued so far (not future delayed ones) has run.
    void flush();
    bool isCurrent() const;
    size_t pendingDelayed() const;

    // Flush every live queue (tests: "let background work settle").
    static void drainAll();

    std::optional<int64_t> nextDeadline() override;
    void fireDue(int64_t monotonicNowNanos) override;

private:
    void worker();
    std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable idleCv_;
    std::deque<Job> jobs_;
    std::multimap<int64_t, Job> delayed_;  // by monotonic nanoseconds
    bool running_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// Fire-and-forget background work that is not tied to a queue (a "task"). Each runs on its own thread.
namespace Task {
void detached(std::function<void()> body);
// Wait until every detached task started so far has finished (tests and orderly exit).
void waitAll();
}  // namespace Task

}  // namespace platform
