/*
 * Models which application is in front as a schedule of (monotonic time, pid or none) entries,
 * plus the facts recorded for each pid and the pid the last activation notice named. All three
 * live in one function-local State behind a single mutex. Scripts add schedule entries; readers
 * work out the front app by comparing the schedule with Clock::monotonic, so a future entry takes
 * hold on its own once the clock reaches it. The activation notice for that entry comes from a
 * main-loop task posted for the same moment. frontmostApplication fills in facts from the recorded
 * entry, else the running-apps list, then finds the bundle path from the identifier.
 */
#include "platform/Workspace.h"

#include "platform/Clock.h"
#include "platform/InstalledApps.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace platform::Workspace {
namespace {

struct State {
    std::mutex mutex;
    // (monotonic from, pid or none), in time order; the last entry at or before now holds.
    std::vector<std::pair<double, std::optional<pid_t>>> timeline;
    std::map<pid_t, FrontApplication> records;
    std::optional<pid_t> announced;  // the front app the last activation notice named
};

State& state() {
    static State s;
    return s;
}

// stable_sort keeps entries with equal times in call order, so the later call wins in frontNow:
// setFrontAt(5, 10) then setFrontAt(5, 20) leaves pid 20 in front from 5 on.
void schedule(State& s, double at, std::optional<pid_t> pid) {
    s.timeline.emplace_back(at, pid);
    std::stable_sort(s.timeline.begin(), s.timeline.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

// The caller must hold s.mutex. The result is none when the timeline is empty or every entry lies
// in the future; entries are only removed by reset.
std::optional<pid_t> frontNow(State& s) {
    const double now = Clock::monotonic();
    std::optional<pid_t> out;
    for (const auto& [from, pid] : s.timeline)
        if (from <= now) out = pid;
    return out;
}

// Posts the activation notice when the app in front now is another than the one last announced.
// Leaving no app in front is no activation: nothing is posted, but the next app is announced.
void announce() {
    auto& s = state();
    std::optional<pid_t> front;
    {
        std::lock_guard<std::mutex> g(s.mutex);
        front = frontNow(s);
        // An unchanged front posts nothing, so extra announce calls are harmless; a switch to none
        // still updates announced, so the same pid coming back later is posted again.
        if (front == s.announced) return;
        s.announced = front;
    }
    // The post and the lookup below run outside the lock because frontmostApplication locks
    // s.mutex again through frontPid, which a std::mutex does not allow on the thread already
    // holding it.
    if (!front) return;
    nlohmann::json info = {{"pid", *front}};
    // The front may have changed since the unlock; the bundle identifier is added only while the
    // app in front is still the one being announced.
    if (const auto app = frontmostApplication(); app && app->pid == *front && app->bundleIdentifier)
        info["bundleIdentifier"] = *app->bundleIdentifier;
    notificationCenter().post(didActivateApplication, {}, std::move(info));
}

}  // namespace

NotificationCenter& notificationCenter() {
    static NotificationCenter* center = new NotificationCenter();  // lives for the process
    return *center;
}

std::optional<pid_t> frontPid() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    return frontNow(s);
}

std::optional<FrontApplication> frontmostApplication() {
    const auto pid = frontPid();
    if (!pid) return std::nullopt;
    FrontApplication app;
    bool known = false;
    {
        auto& s = state();
        std::lock_guard<std::mutex> g(s.mutex);
        if (auto it = s.records.find(*pid); it != s.records.end()) {
            app = it->second;
            known = true;
        }
    }
    // With no record, facts come from the running-apps list (the last entry with this pid wins);
    // if none matches, only the pid is set.
    if (!known) {
        app.pid = *pid;
        for (const auto& r : RunningApps::list())
            if (r.pid == *pid) {
                app.bundleIdentifier = r.bundleIdentifier;
                app.localizedName = r.localizedName;
            }
    }
    app.isThisProcess = *pid == ::getpid();
    // A bundlePath given in a record is kept; only a missing one is looked up by identifier.
    if (!app.bundlePath && app.bundleIdentifier) app.bundlePath = InstalledApps::urlForApplication(*app.bundleIdentifier);
    return app;
}

bool processExists(pid_t pid) {
    if (pid <= 0) return false;
    if (pid == ::getpid()) return true;
    // Modelled pids are answered from RunningApps and never reach the kernel; kill with signal 0
    // sends nothing, and EPERM means the process exists but may not be signalled.
    if (pid >= RunningApps::firstVirtualPid) return !RunningApps::isTerminated(pid);
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

namespace Script {

void setFrontAt(double monotonicAt, std::optional<pid_t> pid) {
    auto& s = state();
    {
        std::lock_guard<std::mutex> g(s.mutex);
        schedule(s, monotonicAt, pid);
    }
    // A moment already past announces at once on the calling thread; a future one posts announce
    // to the main loop after the gap, while frontPid already follows the entry once its time
    // comes.
    const double wait = monotonicAt - Clock::monotonic();
    if (wait <= 0)
        announce();
    else
        RunLoop::main().postAfter(wait, [] { announce(); });
}

void setFront(pid_t pid) { setFrontAt(Clock::monotonic(), pid); }

void describe(const FrontApplication& app) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.records[app.pid] = app;
}

void setFront(const FrontApplication& app) {
    describe(app);
    setFront(app.pid);
}

void clearFront() { setFrontAt(Clock::monotonic(), std::nullopt); }

// Announce tasks already posted still run, find no front equal to the cleared announced, and post
// nothing unless new entries were scheduled.
void reset() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.timeline.clear();
    s.records.clear();
    s.announced.reset();
}

}  // namespace Script
}  // namespace platform::Workspace
