/*
 * Keeps one process-wide list of applications besides this process, with all shared data in State
 * behind a single mutex, and answers listing, quitting and opening against it. Entries are either
 * modelled, with pids handed out from nextPid and scripted quit behaviour timed on the Clock, or
 * real processes. Real entries come from adopt, from openBundleOnDisk's posix_spawn, or from
 * another process's announcement file, which list() reads on each call. Whether an entry has gone
 * is mostly settled lazily: refreshGone runs under the lock whenever an entry is looked at.
 * Changes reach observers as didChangeNotification posted on the main run loop.
 */
#include "platform/RunningApps.h"

#include "platform/Clock.h"
#include "platform/MacFiles.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/Workspace.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <csignal>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

// One list entry: the record handed to callers plus how it ends. `real` selects the signal and
// waitpid path in refreshGone, terminate and forceTerminate; quit, quitAfter and survivesForce are
// read only for modelled entries. Gone entries stay in the vector and list() filters them out.
struct App {
    RunningApplication record;
    bool real = false;
    RunningApps::Quit quit = RunningApps::Quit::politely;
    double quitAfter = 0;
    bool survivesForce = false;
    std::optional<double> goesAt;  // monotonic time the modelled app goes
    // Sticky: once set, refreshGone returns at once without looking again, so it logs "gone" at
    // most once per entry.
    bool gone = false;
};

// Each function here that touches these fields holds `mutex` while it does so. The mutex is not
// recursive, so code holding it must not call a public entry point that locks again.
struct State {
    std::mutex mutex;
    std::vector<App> apps;
    std::vector<RunningApps::Event> log;
    // Only increases; reset does not rewind it, so a modelled pid is not handed out twice in one
    // process.
    pid_t nextPid = RunningApps::firstVirtualPid;
    // The value is the bundle path and the Launch template. install overwrites an earlier entry
    // for the same identifier; openApplication matches entries by path, not by key.
    std::map<std::string, std::pair<std::string, RunningApps::Launch>> installed;  // by bundle identifier
    std::map<std::string, std::pair<double, std::function<void()>>> onOpen;
    // While set, every openApplication answers this text and launches nothing, until
    // failOpen(nullopt) or reset clears it.
    std::optional<std::string> openError;
    std::vector<std::string> openLog;
};

// The list changed (now or after `delay` seconds on the clock): observers hear of it on the main loop.
void announceChange(double delay = 0) {
    // Callers run this with State's mutex held, so the notice is posted to the main loop rather
    // than run inline; an observer that calls list() then locks a free mutex.
    auto notice = [] { Workspace::notificationCenter().post(RunningApps::didChangeNotification); };
    if (delay > 0)
        RunLoop::main().postAfter(delay, notice);
    else
        RunLoop::main().post(notice);
}

State& state() {
    // Function-local static: built on first use, and its initialisation is thread-safe under C++11
    // rules.
    static State s;
    return s;
}

App* find(State& s, pid_t pid) {
    // Linear search; the first entry with this pid, including gone entries.
    for (auto& a : s.apps)
        if (a.record.pid == pid) return &a;
    return nullptr;
}

// The process's start time and whether it has ended (a zombie has); none when there is no such process.
std::optional<RunningApps::ProcessFacts> procFacts(pid_t pid) {
    // When the process does not exist the stream fails to open and `text` is empty;
    // parseProcessStat then finds no ')' and returns none.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return RunningApps::parseProcessStat(text);
}

// Bring `gone` up to date (caller holds the lock).
bool refreshGone(State& s, App& a) {
    if (a.gone) return true;
    if (a.real) {
        int status = 0;
        // WNOHANG: this returns the pid and reaps it once our child has ended, 0 while it runs,
        // and -1 when the pid is not our child. kill with signal 0 checks existence only, and a
        // nonzero result counts as gone.
        const pid_t r = ::waitpid(a.record.pid, &status, WNOHANG);
        if (r == a.record.pid || (r < 0 && ::kill(a.record.pid, 0) != 0)) a.gone = true;
        if (!a.gone && r < 0) {  // not our child: an ended process waiting for its parent has gone too
            const auto facts = procFacts(a.record.pid);
            // No stat entry, or a stat state of zombie or dead, also counts as gone.
            if (!facts || facts->ended) a.gone = true;
        }
    } else if (a.goesAt && Clock::monotonic() >= *a.goesAt) {
        a.gone = true;
    }
    // Only the transition is logged, because the early return above skips entries that are already
    // gone.
    if (a.gone) s.log.push_back({"gone", a.record.pid});
    return a.gone;
}

}  // namespace

namespace {
// Another process's announcement: its pid, bundle identifier and start time, one per line.
void adoptAnnounced(State& s) {
    namespace fs = std::filesystem;
    // This overload reports errors through `ec`, so a missing folder gives an empty loop instead
    // of an exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(RunningApps::announcedFolder(), ec)) {
        const std::string name = entry.path().filename().string();
        char* end = nullptr;
        const long pid = std::strtol(name.c_str(), &end, 10);
        // The name must be entirely decimal digits: "123.part", a file that announceThisProcess is
        // still writing, stops at '.' and is skipped. This process is skipped because list()
        // already puts it first.
        if (!end || *end != '\0' || pid <= 0 || pid == ::getpid()) continue;
        // Already listed, whether announced earlier or adopted as a child, so it is not added
        // twice.
        if (find(s, static_cast<pid_t>(pid))) continue;
        std::ifstream in(entry.path());
        std::string text;
        // Reads up to the first NUL byte, which for a text announcement is the whole file.
        std::getline(in, text, '\0');
        if (text.size() > 4096) continue;  // not an announcement of ours
        const auto announced = RunningApps::parseAnnounced(text);
        const auto facts = procFacts(static_cast<pid_t>(pid));
        // The start-time comparison catches pid reuse: a live process whose start time differs
        // from the announced one is a newer process under the same id.
        if (!announced || !facts || facts->ended || facts->started != announced->started) {
            fs::remove(entry.path(), ec);  // gone, or the id now names another process
            continue;
        }
        App a;
        a.record.pid = static_cast<pid_t>(pid);
        a.record.bundleIdentifier = announced->bundleIdentifier;
        // The launch date comes from the process itself, not from the announcement. No localized
        // name is known for such entries.
        a.record.launchDate = RunningApplication::processStartDate(static_cast<pid_t>(pid));
        a.real = true;
        // From now on it is treated like a real process. Because it is not our child, waitpid
        // fails and refreshGone falls back to the kill and stat checks.
        s.apps.push_back(std::move(a));
    }
}

// A bundle folder on disk that nobody installed through the script API: start its executable
// ("Contents/MacOS/" + CFBundleExecutable) as a real child process and take it into the list under
// the bundle's identifier, as the Mac's workspace does. An error text when it cannot start.
std::optional<std::string> openBundleOnDisk(const std::string& appPath) {
    const std::string disk = MacFiles::onDisk(appPath);
    std::ifstream in(disk + "/Contents/Info.plist", std::ios::binary);
    if (!in) return "The application could not be found.";
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto info = PropertyList::parse(bytes);
    if (!info || !info->is_object()) return "The application could not be found.";
    // Gives the value for `key` only when it is present and is a string; otherwise none.
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const auto it = info->find(key);
        if (it == info->end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    const auto executable = text("CFBundleExecutable");
    // A name holding '/' is refused, so the program is looked for directly inside Contents/MacOS.
    if (!executable || executable->empty() || executable->find('/') != std::string::npos)
        return "The application cannot be opened because its executable is missing.";
    const std::string program = disk + "/Contents/MacOS/" + *executable;
    // X_OK checks that the file exists and that we may execute it, so a missing or non-executable
    // file gets the "missing" text instead of a spawn failure.
    if (::access(program.c_str(), X_OK) != 0)
        return "The application cannot be opened because its executable is missing.";
    // argv holds just the program path; the child inherits this process's environment through
    // environ.
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawn returns an error number instead of setting errno; any nonzero value means
    // nothing started.
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), ::environ) != 0)
        return "The application could not be launched.";
    // adopt takes State's lock itself, so this runs without the lock held; openApplication
    // releases it before calling here. A missing identifier or name is passed on as none.
    RunningApps::adopt(pid, text("CFBundleIdentifier"), text("CFBundleName"));
    return std::nullopt;
}
}  // namespace

std::optional<RunningApps::Announced> RunningApps::parseAnnounced(std::string_view text) {
    // Expects "identifier\nstart\n": "com.x\n12345\n" gives identifier "com.x" and start "12345".
    // An empty first line gives no identifier. A missing second newline or an empty start gives
    // none, and anything after the second newline is ignored.
    const auto first = text.find('\n');
    if (first == std::string_view::npos) return std::nullopt;
    const auto second = text.find('\n', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    Announced a;
    if (first > 0) a.bundleIdentifier = std::string(text.substr(0, first));
    a.started = std::string(text.substr(first + 1, second - first - 1));
    if (a.started.empty()) return std::nullopt;
    return a;
}

std::optional<RunningApps::ProcessFacts> RunningApps::parseProcessStat(std::string_view text) {
    // "pid (name) state ..." — the name may hold spaces and parentheses, so read after the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::istringstream rest{std::string(text.substr(close + 1))};
    std::vector<std::string> fields;
    // At most 20 fields are read after ')': fields[0] is the stat state and fields[19] is the
    // start time.
    for (std::string f; fields.size() < 20 && rest >> f;) fields.push_back(f);
    if (fields.size() < 20) return std::nullopt;  // the state is field 3, the start time field 22
    // The state "Z" (zombie) or "X" (dead) counts as ended. The start time stays as text, because
    // it is only compared for equality.
    return ProcessFacts{fields[19], fields[0] == "Z" || fields[0] == "X"};
}

std::string RunningApps::announcedFolder() {
    // Under the home folder, so only processes sharing that home see each other's announcements.
    return Paths::join(Paths::home(), "Library/Caches/platform.running-apps");
}

void RunningApps::announceThisProcess() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Failures here land in `ec` and are not reported.
    fs::create_directories(announcedFolder(), ec);
    ::chmod(announcedFolder().c_str(), 0700);
    const auto facts = procFacts(::getpid());
    const std::string file = Paths::join(announcedFolder(), std::to_string(::getpid()));
    const std::string part = file + ".part";
    {
        // The inner scope closes the stream, flushing the text before the rename. The temporary
        // name lets readers see either no file or the whole file.
        std::ofstream out(part, std::ios::trunc);
        // When this process's start time can't be read, an empty second line is written;
        // parseAnnounced rejects that, so other processes then don't list it.
        out << RunningApplication::current().bundleIdentifier.value_or("") << "\n" << (facts ? facts->started : "")
            << "\n";
    }
    // The rename replaces any earlier announcement for this pid in one step.
    fs::rename(part, file, ec);
}

void RunningApps::withdrawThisProcess() {
    std::error_code ec;
    // Removes only this pid's file; if it is absent, the error goes into `ec` and nothing else
    // happens.
    std::filesystem::remove(Paths::join(announcedFolder(), std::to_string(::getpid())), ec);
}

std::vector<RunningApplication> RunningApps::list() {
    // This process is always first and is not stored in s.apps.
    std::vector<RunningApplication> out{RunningApplication::current()};
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    // Announcements are read on every call, so applications announced since the last call are
    // appended in the order the folder yields them.
    adoptAnnounced(s);
    for (auto& a : s.apps)
        if (!refreshGone(s, a)) out.push_back(a.record);
    return out;
}

bool RunningApps::isTerminated(pid_t pid) {
    // This process never counts as terminated; an unknown pid does.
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
    // Unknown or already gone: false, and nothing is logged.
    if (!a || refreshGone(s, *a)) return false;
    s.log.push_back({"terminate", pid});
    // For a real process, true means the signal was delivered, not that the process has ended.
    if (a->real) return ::kill(pid, SIGTERM) == 0;
    switch (a->quit) {
        case Quit::politely:
            // With a deadline of now, the refreshGone call below marks the entry gone before this
            // returns.
            a->goesAt = Clock::monotonic();
            announceChange();
            break;
        case Quit::slowly:
            // A repeated request does not move the deadline: quitAfter 2 at t=10 gives 12, and a
            // second request at t=11 keeps 12.
            if (!a->goesAt) {
                a->goesAt = Clock::monotonic() + a->quitAfter;
                // The notice is delayed by the same amount, so observers look when the application
                // has gone.
                announceChange(a->quitAfter);
            }
            break;
        // The request is still logged and answered true, but the application stays.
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
        // If the signal fails, the entry stays as it is.
        if (::kill(pid, SIGKILL) != 0) return false;
        // The blocking waitpid returns only once the child has ended; for a process that is not
        // our child it fails at once.
        int status = 0;
        ::waitpid(pid, &status, 0);  // our own child: reap it so it is gone at once
    } else if (a->survivesForce) {
        // A hung modelled application: success is reported, but the entry stays listed.
        return true;
    }
    // Set directly after refreshGone returned false above, so this "gone" is the entry's only one.
    a->gone = true;
    s.log.push_back({"gone", pid});
    announceChange();
    return true;
}

pid_t RunningApps::launch(const Launch& how) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    App a;
    // Modelled pids count up from firstVirtualPid: the first launch gets firstVirtualPid, the next
    // one more.
    a.record.pid = s.nextPid++;
    a.record.bundleIdentifier = how.bundleIdentifier;
    a.record.localizedName = how.localizedName;
    a.record.activationPolicy = how.activationPolicy;
    // noLaunchDate wins over a given date; without either, the date is Clock::now() at launch.
    a.record.launchDate = how.noLaunchDate ? std::nullopt : std::optional<double>(how.launchDate.value_or(Clock::now()));
    a.quit = how.quit;
    a.quitAfter = how.quitAfter;
    a.survivesForce = how.survivesForce;
    s.apps.push_back(a);
    s.log.push_back({"launch", a.record.pid});
    announceChange();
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
    // The start date is read from the process itself.
    a.record.launchDate = RunningApplication::processStartDate(childPid);
    a.real = true;
    s.apps.push_back(a);
    s.log.push_back({"launch", childPid});
    announceChange();
}

void RunningApps::setBundleIdentifier(pid_t pid, std::optional<std::string> bundleIdentifier) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    // An unknown pid is ignored; a gone entry still takes the change.
    if (App* a = find(s, pid)) a->record.bundleIdentifier = std::move(bundleIdentifier);
}

void RunningApps::reset() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    // This process still comes first in list() because it is not stored here. Announced processes
    // drop out but come back at the next list() while their files remain.
    s.apps.clear();
    s.log.clear();
    s.installed.clear();
    s.onOpen.clear();
    s.openError.reset();
    s.openLog.clear();
}

std::optional<std::string> RunningApps::urlForApplication(const std::string& bundleIdentifier) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    auto it = s.installed.find(bundleIdentifier);
    if (it == s.installed.end()) return std::nullopt;
    return it->second.first;
}

void RunningApps::openApplication(const std::string& appPath, const OpenConfiguration& config,
                                  std::function<void(std::optional<std::string>)> done) {
    std::optional<std::string> error;
    std::optional<Launch> how;
    std::optional<std::pair<double, std::function<void()>>> after;
    {
        auto& s = state();
        std::lock_guard<std::mutex> g(s.mutex);
        // Logged before any failure check, so failed openings appear too.
        s.openLog.push_back("open " + appPath + " activates=" + (config.activates ? "1" : "0") +
                            " recents=" + (config.addsToRecentItems ? "1" : "0"));
        // A scripted error takes precedence over both the installed table and the disk.
        error = s.openError;
        // Every installed entry is scanned. If several share this path, the last in identifier
        // order decides the Launch and the hook.
        for (const auto& [id, entry] : s.installed)
            if (entry.first == appPath) {
                how = entry.second;
                auto hook = s.onOpen.find(id);
                if (hook != s.onOpen.end()) after = hook->second;
            }
    }
    // The lock was released above because both launch and openBundleOnDisk lock State again. The
    // disk is tried only when nothing installed matches the path.
    if (!how && !error) error = openBundleOnDisk(appPath);
    if (how && !error) {
        launch(*how);
        // The hook is scheduled only for a successful launch of an installed application, `first`
        // seconds later on the main loop.
        if (after && after->second) RunLoop::main().postAfter(after->first, after->second);
    }
    // `done` is posted on success too, so it always runs later on the main loop, never inside this
    // call.
    RunLoop::main().post([done = std::move(done), error] {
        if (done) done(error);
    });
}

void RunningApps::install(const std::string& appPath, const Launch& how) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    // Without a bundle identifier nothing is recorded, since the table is keyed by it.
    if (how.bundleIdentifier) s.installed[*how.bundleIdentifier] = {appPath, how};
}

void RunningApps::onOpen(const std::string& bundleIdentifier, double delay, std::function<void()> action) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    // Replaces any earlier hook for this identifier.
    s.onOpen[bundleIdentifier] = {delay, std::move(action)};
}

void RunningApps::failOpen(std::optional<std::string> error) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    s.openError = std::move(error);
}

std::vector<std::string> RunningApps::openLog() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    // A copy, taken under the lock.
    return s.openLog;
}

std::vector<RunningApps::Event> RunningApps::log() {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.mutex);
    return s.log;
}

}  // namespace platform
