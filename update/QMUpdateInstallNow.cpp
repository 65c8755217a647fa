// The two ways the running copy gives way to a newer build at the person's word: the staged update
// handed to the swap now, and a relaunch into a build that already sits on disk under this copy.
#include "update/QMUpdate.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>

#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Launcher.h"
#include "platform/Log.h"
#include "platform/MacFiles.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"

extern char** environ;

namespace murmelo {

namespace {

std::string installedPath() { return QMUpdate::targetBundlePath().value_or(platform::Bundle::bundlePath()); }

bool endsWithApp(const std::string& path) { return path.size() >= 4 && path.compare(path.size() - 4, 4, ".app") == 0; }

// A child of this process that outlives it: no new session is needed, since the app only quits and
// nothing signals its process group; standard output and error go to the null device.
std::optional<std::string> spawnChild(const std::vector<std::string>& args) {
    if (args.empty()) return std::string("no program given");
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::string(std::strerror(rc)) + " (posix_spawn " + std::to_string(rc) + ")";
    return std::nullopt;
}

}  // namespace

QMUpdateHook<int()> QMUpdate::relaunchWaitsFor{[] { return static_cast<int>(::getpid()); }};
QMUpdateHook<std::optional<std::string>(const std::vector<std::string>&)> QMUpdate::startRelaunch{spawnChild};

void QMUpdate::installPendingNow() {
    if (!hasPendingUpdate()) {
        checkNow(true);
        return;
    }
    const std::string installed = installedPath();
    if (!installsInPlace(installed, platform::Paths::home())) {
        trace("pending install refused: " + installed + " is not an installable location");
        return;
    }
    const auto claim = claimPending();
    if (!claim) return;
    // After any check already queued, so the swap never races one.
    q().async([claim = *claim] {
        try {
            startSwap(claim.staged, true, true, claim.version);
        } catch (const std::exception& e) {
            platform::Log::line(std::string("[QMUpdate] pending install failed: ") + e.what());
            returnPending(claim.staged);
        }
    });
}

std::string QMUpdate::relaunchCommand(int pid, bool foreground, const std::string& openTool, const std::string& bundle) {
    return "i=0; while /bin/kill -0 " + std::to_string(pid) +
           " 2>/dev/null && [ $i -lt 100 ]; do /bin/sleep 0.2; i=$((i+1)); done; " + openTool + " " +
           (foreground ? "" : "-g ") + shellQuote(bundle);
}

void QMUpdate::relaunchIntoInstalledBuild(bool foreground) {
    const std::string target = installedPath();
    if (!endsWithApp(target) || !installsInPlace(target, platform::Paths::home())) return;
    const auto disk = diskVersion();
    if (!disk) return;
    const std::string command =
        relaunchCommand(relaunchWaitsFor(), foreground, platform::Launcher::openTool(), platform::MacFiles::onDisk(target));
    if (const auto failure = startRelaunch({"/bin/sh", "-c", command})) {
        trace("relaunch into the installed build did not start: " + *failure);
        return;
    }
    trace("relaunching into the installed v" + disk->first + " (" + std::to_string(disk->second) + "), " +
          (foreground ? "in front" : "in the background"));
    markJustUpdated(disk->first);
    postQuitForUpdate();
}

}  // namespace murmelo
