/*
 * Describes running applications and routes activation of any of them through one swappable
 * function. The default function, built once in impl(), logs each request's pid. It then brings
 * this process's Application forward, or marks another live pid as the workspace's front, and
 * answers true. current() fills this process's identity from the bundle and takes a launch date
 * set by tests when there is one, otherwise this process's start time read once from /proc. One
 * mutex guards both the log and that override.
 */
#include "platform/RunningApplication.h"

#include "platform/RunningApps.h"
#include "platform/Workspace.h"

#include "platform/Application.h"
#include "platform/Bundle.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {
std::mutex& mu() {
    static std::mutex m;
    return m;
}
std::vector<pid_t>& log() {
    static std::vector<pid_t> v;
    return v;
}
// Returned by reference so exchangeActivate() can swap the function in place; requests are logged
// only while this default is installed.
RunningApplication::ActivateImpl& impl() {
    static RunningApplication::ActivateImpl f = [](const RunningApplication& app, unsigned) {
        {
            std::lock_guard<std::mutex> g(mu());
            log().push_back(app.pid);
        }
        // A pid that has terminated is not brought forward, yet the request still answers true.
        if (app.pid == ::getpid()) {
            if (Application::exists()) Application::shared().becomeActive();
        } else if (!RunningApps::isTerminated(app.pid)) {
            // Another application of the workspace comes to the front.
            Workspace::Script::setFront(app.pid);
        }
        return true;
    };
    return f;
}
// Outer empty means no override; outer set with an inner nullopt makes current() report no launch
// date at all.
std::optional<std::optional<double>>& launchDateOverride() {
    static std::optional<std::optional<double>> d;
    return d;
}
// A path that cannot be opened reads as an empty string, which startDateFrom() rejects.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
}  // namespace

std::optional<double> RunningApplication::startDateFrom(const std::string& statText, const std::string& procStatText,
                                                        long ticksPerSecond) {
    // "pid (name) state ..." — the name may hold spaces and parentheses, so count after the last ')'.
    const auto close = statText.rfind(')');
    if (close == std::string::npos || ticksPerSecond <= 0) return std::nullopt;
    std::istringstream rest(statText.substr(close + 1));
    std::string field;
    // After the loop, field holds the last field read; if fewer than 20 remain, the stream fails
    // and there is no date.
    for (int i = 0; i < 20 && (rest >> field); ++i) {}  // the start time is field 22: the 20th after the name
    if (!rest) return std::nullopt;
    // Digits only: strtoull would quietly wrap a minus sign around.
    if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const unsigned long long ticks = std::strtoull(field.c_str(), &end, 10);
    std::istringstream lines(procStatText);
    for (std::string line; std::getline(lines, line);) {
        // The boot time in seconds since 1970 comes from the "btime " line: btime 1000 with 250
        // ticks at 100 per second gives 1002.5.
        if (line.rfind("btime ", 0) != 0) continue;
        const long long boot = std::strtoll(line.c_str() + 6, &end, 10);
        // A zero, negative or unparsable boot time, for which strtoll answers 0, leaves the date
        // unknown.
        if (boot <= 0) return std::nullopt;
        return static_cast<double>(boot) + static_cast<double>(ticks) / static_cast<double>(ticksPerSecond);
    }
    return std::nullopt;
}

std::optional<double> RunningApplication::processStartDate(pid_t pid) {
    return startDateFrom(readAll("/proc/" + std::to_string(pid) + "/stat"), readAll("/proc/stat"),
                         ::sysconf(_SC_CLK_TCK));
}

void RunningApplication::setCurrentLaunchDate(std::optional<std::optional<double>> date) {
    std::lock_guard<std::mutex> g(mu());
    launchDateOverride() = date;
}

RunningApplication RunningApplication::current() {
    RunningApplication a;
    a.pid = ::getpid();
    a.bundleIdentifier = Bundle::bundleIdentifier();
    a.localizedName = Bundle::info("CFBundleName");
    if (Application::exists()) a.activationPolicy = Application::shared().activationPolicy();
    {
        std::lock_guard<std::mutex> g(mu());
        if (launchDateOverride()) {
            a.launchDate = *launchDateOverride();
            return a;
        }
    }
    // Computed once per process; later calls reuse it.
    static const std::optional<double> ownStart = processStartDate(::getpid());
    a.launchDate = ownStart;
    return a;
}

// An empty function, left by swapping in an empty one, makes activate() answer false.
bool RunningApplication::activate(unsigned options) const { return impl() ? impl()(*this, options) : false; }

void RunningApplication::exchangeActivate(ActivateImpl& other) { std::swap(impl(), other); }

std::vector<pid_t> RunningApplication::activationLog() {
    std::lock_guard<std::mutex> g(mu());
    // A copy is returned under the lock, so callers never see the log change.
    return log();
}

}  // namespace platform
