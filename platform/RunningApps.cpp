#include "platform/RunningApps.h"

#include "platform/RunLoop.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace platform {
namespace {

struct Installed {
    std::string path;
    std::string name;
};
struct Instance {
    AppProcess app;
    bool terminated = false;
    bool quitting = false;
};
struct Hook {
    double delay;
    std::function<void()> action;
};
struct State {
    std::map<std::string, Installed> installed;
    std::map<std::string, WorkspaceScript::Behaviour> behaviour;
    std::map<std::string, Hook> launchHooks;
    std::vector<Instance> running;
    std::vector<std::string> log;
    std::optional<std::string> openError;
    pid_t nextPid = 4'000'000;
    uint64_t generation = 0;
};

std::recursive_mutex& mu() {
    static std::recursive_mutex m;
    return m;
}
State& st() {
    static State s;
    return s;
}

Instance* find(pid_t pid) {
    for (auto& i : st().running)
        if (i.app.pid == pid && !i.terminated) return &i;
    return nullptr;
}

std::string bundleOf(const Instance& i) { return i.app.bundleIdentifier.value_or("unknown"); }

void end(pid_t pid, const char* how) {
    std::lock_guard<std::recursive_mutex> g(mu());
    if (auto* i = find(pid)) {
        i->terminated = true;
        st().log.push_back(std::string(how) + " " + bundleOf(*i));
    }
}

}  // namespace

namespace Workspace {

std::vector<AppProcess> runningApplications() {
    std::lock_guard<std::recursive_mutex> g(mu());
    std::vector<AppProcess> out;
    for (const auto& i : st().running)
        if (!i.terminated) out.push_back(i.app);
    return out;
}

std::vector<AppProcess> runningApplications(const std::string& bundleIdentifier) {
    auto all = runningApplications();
    all.erase(std::remove_if(all.begin(), all.end(), [&](const AppProcess& a) { return a.bundleIdentifier != bundleIdentifier; }),
              all.end());
    return all;
}

bool isTerminated(pid_t pid) {
    std::lock_guard<std::recursive_mutex> g(mu());
    return find(pid) == nullptr;
}

bool terminate(pid_t pid) {
    std::lock_guard<std::recursive_mutex> g(mu());
    auto* i = find(pid);
    if (!i) return false;
    st().log.push_back("terminate " + bundleOf(*i));
    const auto b = st().behaviour[bundleOf(*i)];
    if (b.quit == WorkspaceScript::Quit::never || i->quitting) return true;
    i->quitting = true;
    if (b.quit == WorkspaceScript::Quit::atOnce) {
        i->terminated = true;
        st().log.push_back("quit " + bundleOf(*i));
    } else {
        const uint64_t gen = st().generation;
        RunLoop::main().postAfter(b.delay, [pid, gen] {
            std::lock_guard<std::recursive_mutex> g(mu());
            if (st().generation == gen) end(pid, "quit");
        });
    }
    return true;
}

bool forceTerminate(pid_t pid) {
    std::lock_guard<std::recursive_mutex> g(mu());
    auto* i = find(pid);
    if (!i) return false;
    if (st().behaviour[bundleOf(*i)].survivesForce) {
        st().log.push_back("force " + bundleOf(*i) + " (survived)");
        return true;
    }
    end(pid, "force");
    return true;
}

std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) {
    std::lock_guard<std::recursive_mutex> g(mu());
    auto it = st().installed.find(bundleIdentifier);
    if (it == st().installed.end()) return std::nullopt;
    return it->second.path;
}

void openApplication(const std::string& appPath, const OpenConfiguration& config,
                     std::function<void(std::optional<std::string>)> done) {
    std::optional<std::string> error;
    {
        std::lock_guard<std::recursive_mutex> g(mu());
        st().log.push_back("open " + appPath + " activates=" + (config.activates ? "1" : "0") +
                           " recents=" + (config.addsToRecentItems ? "1" : "0"));
        error = st().openError;
        std::optional<std::string> bundle;
        for (const auto& [id, inst] : st().installed)
            if (inst.path == appPath) bundle = id;
        if (!bundle && !error) error = "The application could not be found.";
        if (!error) {
            WorkspaceScript::launch(*bundle);
            auto hook = st().launchHooks.find(*bundle);
            if (hook != st().launchHooks.end() && hook->second.action)
                RunLoop::main().postAfter(hook->second.delay, hook->second.action);
        }
    }
    RunLoop::main().post([done = std::move(done), error] {
        if (done) done(error);
    });
}

}  // namespace Workspace

namespace WorkspaceScript {

void install(const std::string& bundleIdentifier, const std::string& appPath, const std::string& name) {
    std::lock_guard<std::recursive_mutex> g(mu());
    st().installed[bundleIdentifier] = {appPath, name};
}

void uninstall(const std::string& bundleIdentifier) {
    std::lock_guard<std::recursive_mutex> g(mu());
    st().installed.erase(bundleIdentifier);
}

void setBehaviour(const std::string& bundleIdentifier, Behaviour b) {
    std::lock_guard<std::recursive_mutex> g(mu());
    st().behaviour[bundleIdentifier] = b;
}

pid_t launch(const std::string& bundleIdentifier) {
    std::lock_guard<std::recursive_mutex> g(mu());
    Instance i;
    i.app.pid = st().nextPid++;
    i.app.bundleIdentifier = bundleIdentifier;
    auto it = st().installed.find(bundleIdentifier);
    if (it != st().installed.end()) i.app.localizedName = it->second.name;
    st().running.push_back(i);
    return i.app.pid;
}

void onLaunch(const std::string& bundleIdentifier, double delay, std::function<void()> action) {
    std::lock_guard<std::recursive_mutex> g(mu());
    st().launchHooks[bundleIdentifier] = {delay, std::move(action)};
}

void failOpen(std::optional<std::string> error) {
    std::lock_guard<std::recursive_mutex> g(mu());
    st().openError = std::move(error);
}

std::vector<std::string> log() {
    std::lock_guard<std::recursive_mutex> g(mu());
    return st().log;
}

void reset() {
    std::lock_guard<std::recursive_mutex> g(mu());
    const auto gen = st().generation + 1;
    st() = State{};
    st().generation = gen;
}

}  // namespace WorkspaceScript
}  // namespace platform
