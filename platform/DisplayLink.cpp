/*
 * Drives a per-frame callback on whatever thread calls run. Frames are paced by the steady clock
 * at refreshRate, or, under a virtual clock, come only from step calls on other threads. One mutex
 * guards the link's state, and one condition variable wakes run, step and waitUntilRunning
 * whenever that state changes. make records the newest link and counts the links made.
 * startNamedThread keeps each thread's full name in thread-local storage for currentThreadName.
 */
#include "platform/DisplayLink.h"

#include "platform/Clock.h"

#include <pthread.h>

#include <atomic>
#include <chrono>

namespace platform {
namespace {
std::mutex& registryMu() {
    static std::mutex m;
    return m;
}
std::weak_ptr<DisplayLink>& newestLink() {
    static std::weak_ptr<DisplayLink> w;
    return w;
}
std::atomic<int> made{0};
thread_local std::string threadName;
}  // namespace

std::shared_ptr<DisplayLink> DisplayLink::make(const Screen& screen, Callback callback) {
    std::shared_ptr<DisplayLink> link(new DisplayLink(screen, std::move(callback)));
    std::lock_guard<std::mutex> g(registryMu());
    newestLink() = link;
    ++made;
    return link;
}

DisplayLink::DisplayLink(Screen screen, Callback callback) : screen_(std::move(screen)), callback_(std::move(callback)) {}

DisplayLink::~DisplayLink() = default;

std::shared_ptr<DisplayLink> DisplayLink::newest() {
    std::lock_guard<std::mutex> g(registryMu());
    return newestLink().lock();
}

int DisplayLink::madeCount() { return made.load(); }

double DisplayLink::timestamp() const {
    std::lock_guard<std::mutex> g(mu_);
    return timestamp_;
}

void DisplayLink::run() {
    std::unique_lock<std::mutex> lock(mu_);
    // An invalid link never runs, and a second call while a loop is running returns at once.
    if (!valid_ || running_) return;
    if (stopRequested_) {  // stopped before the loop began
        stopRequested_ = false;
        return;
    }
    running_ = true;
    cv_.notify_all();
    // With a refreshRate of 60 the period is about 16.7 ms. Deadlines advance by whole periods
    // from the first one, so a late wake-up does not shift later frames.
    const auto period = std::chrono::duration<double>(1.0 / refreshRate);
    auto next = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
    while (!stopRequested_ && valid_) {
        double ts = 0;
        bool have = false, handed = false;
        if (!frames_.empty()) {
            ts = frames_.front();
            frames_.pop_front();
            have = handed = true;
        } else if (!Clock::isVirtual()) {
            // A true result means a stop, an invalidation or a handed frame woke the loop, so it
            // checks again from the top without delivering a clock frame.
            if (cv_.wait_until(lock, next, [&] { return stopRequested_ || !valid_ || !frames_.empty(); })) continue;
            ts = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            have = true;
        } else {
            // Under the virtual clock no frame comes by itself, so the loop waits in 50 ms slices
            // for a handed frame, a stop, or the clock turning real.
            cv_.wait_for(lock, std::chrono::milliseconds(50),
                         [&] { return stopRequested_ || !valid_ || !frames_.empty() || !Clock::isVirtual(); });
            continue;
        }
        if (have && valid_) {
            timestamp_ = ts;
            // The lock is released around the callback so that the callback can call timestamp,
            // stop or invalidate, which take the same mutex.
            lock.unlock();
            callback_(*this, ts);
            lock.lock();
        }
        if (handed) ++delivered_;
        cv_.notify_all();
    }
    // Frames handed over after the stop are dropped; their senders are released.
    delivered_ += frames_.size();
    frames_.clear();
    running_ = false;
    stopRequested_ = false;
    cv_.notify_all();
}

void DisplayLink::stop() {
    std::lock_guard<std::mutex> g(mu_);
    stopRequested_ = true;
    cv_.notify_all();
}

void DisplayLink::invalidate() {
    std::lock_guard<std::mutex> g(mu_);
    valid_ = false;
    cv_.notify_all();
}

bool DisplayLink::isRunning() const {
    std::lock_guard<std::mutex> g(mu_);
    return running_;
}

bool DisplayLink::isValid() const {
    std::lock_guard<std::mutex> g(mu_);
    return valid_;
}

bool DisplayLink::step(double timestamp) {
    std::unique_lock<std::mutex> lock(mu_);
    if (!running_ || !valid_) return false;
    frames_.push_back(timestamp);
    const uint64_t mine = ++handed_;
    cv_.notify_all();
    // delivered_ counts every frame taken (or dropped at the stop), in order.
    cv_.wait(lock, [&] { return delivered_ >= mine || !running_; });
    return true;
}

bool DisplayLink::waitUntilRunning(double seconds) const {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return running_; });
}

std::thread startNamedThread(std::string name, std::function<void()> body) {
    return std::thread([name = std::move(name), body = std::move(body)] {
        threadName = name;
        // Only the first 15 characters go to the system; currentThreadName still gives the full
        // name.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        body();
    });
}

std::string currentThreadName() { return threadName; }

}  // namespace platform
