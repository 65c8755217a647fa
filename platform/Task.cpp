#include "platform/Task.h"

#include "platform/Clock.h"
#include "platform/SerialQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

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
    // A task's body ending is not its thread ending: the thread still runs the per-thread clean-up of
    // the libraries it used (OpenSSL's among them), and those must be over before exit tears the
    // libraries down. So each thread is kept, and joined once its body has ended.
    std::map<std::thread::id, std::thread> owned;
    std::vector<std::thread::id> ended;  // bodies that have ended, threads not yet joined
};
Book& book() {
    static Book* b = new Book;
    return *b;
}

// Joins the threads whose bodies have ended (they are only finishing their exit, so this is quick).
void reap() {
    Book& b = book();
    std::vector<std::thread> finishing;
    {
        std::lock_guard<std::mutex> g(b.mutex);
        for (const auto& id : b.ended) {
            auto it = b.owned.find(id);
            if (it == b.owned.end()) continue;
            finishing.push_back(std::move(it->second));
            b.owned.erase(it);
        }
        b.ended.clear();
    }
    for (auto& t : finishing) {
        if (t.get_id() == std::this_thread::get_id()) t.detach();
        else t.join();
    }
}
}  // namespace

void detached(std::function<void()> body) {
    reap();
    Book& b = book();
    noteActivity();
    // Started under the lock, which the task takes first: it is on the books before it can end.
    std::lock_guard<std::mutex> g(b.mutex);
    ++b.running;
    std::thread t([&b, body = std::move(body)]() mutable {
        {
            std::lock_guard<std::mutex> g(b.mutex);
            b.threads.insert(std::this_thread::get_id());
        }
        body();
        // What the body captured ends with the task, not after it: its destructors may still use
        // queues and shared state, and may end objects whose own threads must be joined.
        body = nullptr;
        std::lock_guard<std::mutex> g(b.mutex);
        b.threads.erase(std::this_thread::get_id());
        b.ended.push_back(std::this_thread::get_id());
        --b.running;
        b.cv.notify_all();
    });
    const auto id = t.get_id();
    b.owned.emplace(id, std::move(t));
}

void waitAll() {
    Book& b = book();
    {
        std::unique_lock<std::mutex> lk(b.mutex);
        b.cv.wait(lk, [&] { return b.running == 0; });
    }
    reap();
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

bool waitingForClock() {
    Book& b = book();
    std::lock_guard<std::mutex> g(b.mutex);
    return tasksSettled(b);
}

bool settleForExit(double limitSeconds) {
    Book& b = book();
    const double deadline = Clock::monotonic() + limitSeconds;
    // Under the virtual clock the limit is still real time: that clock only moves when a test moves
    // it, and a task stuck on something else would otherwise hold the exit for ever.
    const auto realDeadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(std::clamp(limitSeconds, 0.0, 1e6)));
    for (;;) {
        const unsigned long long before = activity();
        {
            std::unique_lock<std::mutex> lk(b.mutex);
            bool settled = true;
            if (Clock::isVirtual()) {
                while (!(settled = tasksSettled(b)) && std::chrono::steady_clock::now() < realDeadline)
                    b.cv.wait_for(lk, std::chrono::milliseconds(1));
            } else {
                settled = Clock::waitUntil(lk, b.cv, deadline, [&] { return tasksSettled(b); });
            }
            if (!settled) {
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
            bool settled;
            {
                std::lock_guard<std::mutex> g(b.mutex);
                settled = tasksSettled(b);
            }
            if (settled) {
                reap();
                return true;
            }
        }
    }
}

void endProcess(int status, bool settled) {
    std::fflush(nullptr);
    if (!settled) std::_Exit(status);
    std::exit(status);
}

}  // namespace platform::Task
