#include "platform/RunningApps.h"

#include "platform/Clock.h"

#include <csignal>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

struct App {
    RunningApplication record;
    bool real = false;
    RunningApps::Quit quit = RunningApps::Quit::politely;
    double quitAfter = 0;
    std::optional<double> goesAt;  // monotonic time the modelled app goes
    bool gone = false;
};

struct State {
    std::mutex mutex;
    std::vector<App> apps;
    std::vector<RunningApps::Event> log;
    pid_t nextPid = RunningApps::firstVirtualPid;
};

State& state() {
    static State s;
    return s;
}

App* find(State& s, pid_t pid) {
    for (auto& a : s.apps)
        if (a.record.pid == pid) return &a;
    return nullptr;
}

// Bring `gone` up to date (caller holds the lock).
bool refreshGone(State& s, App& a) {
    if (a.gone) return true;
    if (a.real) {
        int status = 0;
        const pid_t r = ::waitpid(a.record.pid, &status, WNOHANG);
        if (r == a.record.pid || (r < 0 && ::kill(a.record.pid, 0) != 0)) a.gone = true;
    } else if (a.goesAt && Clock::monotonic() >= *a.goesAt) {
        a.gone = true;
    }
    if (a.gone) s.log.push_back({"gone", a.record.pid});
    return a.gone;
}

}  // namespace

std::vector<RunningApplication> RunningApps::list() {
    std::vector<RunningApplication> out{RunningApplication::current()};
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    for (auto& a : s.apps)
        if (!refreshGone(s, a)) out.push_back(a.record);
    return out;
}

bool RunningApps::isTerminated(pid_t pid) {
    if (pid == ::getpid()) return false;
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    App* a = find(s, pid);
    return !a || refreshGone(s, *a);
}

bool RunningApps::terminate(pid_t pid) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    App* a = find(s, pid);
    if (!a || refreshGone(s, *a)) return false;
    s.log.push_back({"terminate", pid});
    if (a->real) return ::kill(pid, SIGTERM) == 0;
    switch (a->quit) {
        case Quit::politely: a->goesAt = Clock::monotonic(); break;
        case Quit::slowly:
            if (!a->goesAt) a->goesAt = Clock::monotonic() + a->quitAfter;
            break;
        case Quit::never: break;
    }
    refreshGone(s, *a);
    return true;
}

bool RunningApps::forceTerminate(pid_t pid) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    App* a = find(s, pid);
    if (!a || refreshGone(s, *a)) return false;
    s.log.push_back({"forceTerminate", pid});
    if (a->real) {
        if (::kill(pid, SIGKILL) != 0) return false;
        int status = 0;
        ::waitpid(pid, &status, 0);  // our own child: reap it so it is gone at once
    }
    a->gone = true;
    s.log.push_back({"gone", pid});
    return true;
}

pid_t RunningApps::launch(const Launch& how) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    App a;
    a.record.pid = s.nextPid++;
    a.record.bundleIdentifier = how.bundleIdentifier;
    a.record.localizedName = how.localizedName;
    a.quit = how.quit;
    a.quitAfter = how.quitAfter;
    s.apps.push_back(a);
    s.log.push_back({"launch", a.record.pid});
    return a.record.pid;
}

void RunningApps::adopt(pid_t childPid, std::optional<std::string> bundleIdentifier,
                        std::optional<std::string> localizedName) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    App a;
    a.record.pid = childPid;
    a.record.bundleIdentifier = std::move(bundleIdentifier);
    a.record.localizedName = std::move(localizedName);
    a.real = true;
    s.apps.push_back(a);
    s.log.push_back({"launch", childPid});
}

void RunningApps::setBundleIdentifier(pid_t pid, std::optional<std::string> bundleIdentifier) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    if (App* a = find(s, pid)) a->record.bundleIdentifier = std::move(bundleIdentifier);
}

void RunningApps::reset() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.apps.clear();
    s.log.clear();
}

std::vector<RunningApps::Event> RunningApps::log() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    return s.log;
}

}  // namespace platform
