#include "platform/Task.h"

#include "platform/Clock.h"
#include "platform/SerialQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

namespace platform::Task {
namespace {
// Made on first use and never destroyed (like the main run loop): a task finishing while the
// process's static objects are being destroyed still finds its lock and condition alive.
struct Book {
    std::mutex mutex;
    std::condition_variable cv;
    int running = 0;
    std::set<std::thread::id> threads;  // of the running tasks that have begun
    std::atomic<unsigned long long> activity{0};
};
Book& book() {
    static Book* b = new Book;
    return *b;
}
}  // namespace

void detached(std::function<void()> body) {
    Book& b = book();
    {
        std::lock_guard<std::mutex> g(b.mutex);
        ++b.running;
    }
    noteActivity();
    std::thread([&b, body = std::move(body)] {
        {
            std::lock_guard<std::mutex> g(b.mutex);
            b.threads.insert(std::this_thread::get_id());
        }
        body();
        std::lock_guard<std::mutex> g(b.mutex);
        b.threads.erase(std::this_thread::get_id());
        --b.running;
        b.cv.notify_all();
    }).detach();
}

void waitAll() {
    Book& b = book();
    std::unique_lock<std::mutex> lk(b.mutex);
    b.cv.wait(lk, [&] { return b.running == 0; });
}

int running() {
    Book& b = book();
    std::lock_guard<std::mutex> g(b.mutex);
    return b.running;
}

unsigned long long activity() { return book().activity.load(); }
void noteActivity() { book().activity.fetch_add(1); }

namespace {
// Under the virtual clock a task waiting for time to pass cannot finish until the clock moves, which
// nothing does while the process ends: such a task counts as settled, as a parked queue job does.
bool tasksSettled(const Book& b) {
    if (b.running == 0) return true;
    if (!Clock::isVirtual() || static_cast<int>(b.threads.size()) < b.running) return false;
    for (const auto& t : b.threads)
        if (!Clock::isParked(t)) return false;
    return true;
}
}  // namespace

bool settleForExit(double limitSeconds) {
    Book& b = book();
    const double deadline = Clock::monotonic() + limitSeconds;
    for (;;) {
        const unsigned long long before = activity();
        {
            std::unique_lock<std::mutex> lk(b.mutex);
            if (Clock::isVirtual()) {
                while (!tasksSettled(b)) b.cv.wait_for(lk, std::chrono::milliseconds(1));
            } else if (!Clock::waitUntil(lk, b.cv, deadline, [&] { return tasksSettled(b); })) {
                std::fprintf(stderr, "murmelo: %d background task(s) still running at exit\n", b.running);
                return false;
            }
        }
        if (auto busy = SerialQueue::drainAllUntil(deadline)) {
            std::fprintf(stderr, "murmelo: queue \"%s\" still busy at exit\n", busy->c_str());
            return false;
        }
        // Nothing started while we waited: every task and every queue is idle.
        if (activity() == before) {
            std::lock_guard<std::mutex> g(b.mutex);
            if (tasksSettled(b)) return true;
        }
    }
}

}  // namespace platform::Task
