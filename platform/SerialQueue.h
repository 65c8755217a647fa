#pragma once
// Named serial queues: one worker thread each, jobs run in order. Delayed jobs wait on the Clock,
// so a virtual-clock test releases them with Clock::advance().
#include "platform/Clock.h"
#include "platform/Task.h"  // the queues' exit rule lives there

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
    // The same with a monotonic deadline (the end of a process): the label of a queue still busy
    // when the deadline passed, none when every queue ran what it held.
    static std::optional<std::string> drainAllUntil(double monotonicDeadline);

    std::optional<int64_t> nextDeadline() override;
    void fireDue(int64_t monotonicNowNanos) override;
    void clockChanged() override;

    // Whether no live queue has a job to run before the virtual clock moves: each is empty and idle,
    // or its running job waits for virtual time to pass (delayed jobs wait for the clock anyway).
    static bool allWaitingForClock();

    // How often the worker has gone to sleep (tests: an idle queue sleeps until something is due).
    uint64_t sleepCount() const;

private:
    void worker();
    bool flushUntil(std::optional<double> monotonicDeadline);
    std::string label_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable idleCv_;
    std::deque<Job> jobs_;
    std::multimap<int64_t, Job> delayed_;  // by monotonic nanoseconds
    bool running_ = false;
    bool stop_ = false;
    uint64_t sleeps_ = 0;
    std::thread thread_;
};

}  // namespace platform
