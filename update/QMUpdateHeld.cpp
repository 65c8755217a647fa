// What happens to a verified update that could not go in at once: the retry every few minutes, the
// install as the app quits, the preview that only looks pending, and the command-line update run.
#include "update/QMUpdate.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <iostream>

#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/MacFiles.h"
#include "platform/Paths.h"
#include "platform/ProcessTable.h"
#include "platform/PropertyList.h"
#include "platform/RunningApps.h"
#include "platform/SerialQueue.h"
#include "platform/System.h"
#include "platform/Workspace.h"

namespace murmelo {

namespace {

// Decides what becomes of a verified, staged update that waits as pending: a retry that installs
// it once neither live work nor the courtesy hold stands, an install as the app quits, and a
// command-line run that checks the feed, downloads, verifies and hands the update over. Each
// install path claims the pending update with claimPending before starting the swap. It hands it
// back with returnPending when a hold returns, the swap throws or the running copy stays, so the
// update stays pending for the next attempt. The swap goes through the startSwap hook, whose
// default calls swapAndRelaunch. Version comparison, the installed bundle's Info.plist and the
// display name are shared by these paths. The installed path is the target bundle when one is set,
// else the running bundle.
std::string installedPath() { return QMUpdate::targetBundlePath().value_or(platform::Bundle::bundlePath()); }

bool installable(const std::string& path) { return QMUpdate::installsInPlace(path, platform::Paths::home()); }

// The target bundle's information list, when it reads as a dictionary.
std::optional<nlohmann::json> targetInfo() {
    // The plist is read from the on-disk form of the path. An unreadable file, a failed parse and
    // a non-dictionary top level all give nothing.
    const auto bytes = platform::Files::read(platform::MacFiles::onDisk(installedPath()) + "/Contents/Info.plist");
    auto info = bytes ? platform::PropertyList::parse(*bytes) : std::nullopt;
    if (!info || !info->is_object()) return std::nullopt;
    return info;
}

// A missing key and a non-string value both give nothing, so a numeric entry reads as absent.
std::optional<std::string> infoText(const nlohmann::json& info, const char* key) {
    const auto it = info.find(key);
    if (it == info.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// One dot-separated number of a version: its decimal value, 0 when it is not one (or does not fit).
int64_t versionNumber(std::string_view number) {
    // A sign may lead: "+3" is 3 and "-1" is -1.
    if (number.size() > 1 && number.front() == '+' && number[1] != '-') number.remove_prefix(1);
    int64_t value = 0;
    // from_chars must use up the whole text, so "12a" gives 0, as does an overflow such as twenty
    // nines. "+-1" keeps its "+" and also gives 0.
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    return ec == std::errc() && end == number.data() + number.size() ? value : 0;
}

std::vector<int64_t> versionNumbers(const std::string& version) {
    std::vector<int64_t> out;
    size_t start = 0;
    // The loop runs to one past the end so the last part is read. Empty parts are skipped: "1..2"
    // and ".1.2." both give 1 and 2, "" gives no numbers, and "1.2-beta" gives 1 and 0.
    while (start <= version.size()) {
        const size_t dot = std::min(version.find('.', start), version.size());
        if (dot > start) out.push_back(versionNumber(std::string_view(version).substr(start, dot - start)));
        start = dot + 1;
    }
    return out;
}

std::string trimmed(const std::string& line) {
    // Only spaces and tabs are trimmed; a line holding nothing else becomes empty.
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

// One progress line of the command-line run: on standard output, and in the updater's log.
void emit(const std::string& line) {
    // std::endl flushes, so each line shows at once even when output goes to a pipe.
    std::cout << line << std::endl;
    QMUpdate::trace("headless: " + trimmed(line));
}

// The bundle a running application was started from (Mac path text), symbolic links resolved.
std::optional<std::string> runningBundle(pid_t pid) {
    // The own process skips the process table and uses its known bundle path.
    if (pid == ::getpid()) return platform::MacFiles::resolvingLinks(platform::Bundle::bundlePath());
    const auto exe = platform::ProcessTable::executablePath(pid);
    // A process whose executable cannot be found gives nothing, which equals no installed path.
    if (!exe) return std::nullopt;
    return platform::MacFiles::resolvingLinks(platform::Bundle::bundlePathForExecutable(*exe));
}

}  // namespace

// The default swap receives the staged path, whether to relaunch, whether in the foreground and
// the version to mark. Setting the hook replaces it.
QMUpdateHook<void(const std::string&, bool, bool, const std::optional<std::string>&)> QMUpdate::startSwap{
    [](const std::string& staged, bool relaunch, bool foreground, const std::optional<std::string>& mark) {
        QMUpdate::swapAndRelaunch(staged, relaunch, foreground, mark);
    }};

// ---- the services the install paths share ----
std::strong_ordering QMUpdate::compareVersions(const std::string& a, const std::string& b) {
    // Missing parts count as 0, so "1.2" equals "1.2.0". Parts compare as numbers, so "1.10" comes
    // after "1.9".
    const auto left = versionNumbers(a);
    const auto right = versionNumbers(b);
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const int64_t l = i < left.size() ? left[i] : 0;
        const int64_t r = i < right.size() ? right[i] : 0;
        if (l != r) return l <=> r;
    }
    return std::strong_ordering::equal;
}

std::optional<std::pair<std::string, int64_t>> QMUpdate::diskVersion() {
    const auto info = targetInfo();
    if (!info) return std::nullopt;
    const auto version = infoText(*info, "CFBundleShortVersionString");
    if (!version) return std::nullopt;
    const auto buildText = infoText(*info, "CFBundleVersion");
    // Only plain decimal digits count as a build here; anything else compares as build 0.
    const bool decimal = buildText && !buildText->empty() &&
                         buildText->find_first_not_of("0123456789") == std::string::npos;
    // E.g. a build of "412" gives 412, while "412b" or no build gives 0. A version that is absent
    // or not text gives nothing at all.
    return std::make_pair(*version, decimal ? buildNumber(*buildText).value_or(0) : 0);
}

bool QMUpdate::osAtLeast(const std::string& version) {
    auto wanted = versionNumbers(version);
    wanted.resize(3, 0);
    const auto os = platform::System::osVersion();
    const std::vector<int64_t> have = {os.major, os.minor, os.patch};
    // True unless the system's version sorts before the wanted one, so 14.1.0 meets "14" and an
    // equal version passes.
    return !std::lexicographical_compare(have.begin(), have.end(), wanted.begin(), wanted.end());
}

std::string QMUpdate::plainFailure(const std::exception& error) {
    // Only errors of the URL loading domain get the connection message. Every other error, of any
    // type, gets the general one naming the app.
    const auto* domainError = dynamic_cast<const platform::DomainError*>(&error);
    if (domainError && domainError->domain() == "NSURLErrorDomain")
        return "Could not reach the update server. Check your connection and try again.";
    return "The update could not be installed. Try again in a moment; " + appDisplayName() +
           " keeps working as it is.";
}

std::string QMUpdate::appDisplayName() {
    // The target's own list when it reads; without a target, what the running app knows of itself.
    // A name that is there but empty is no name, and no name never leaves a gap in a sentence.
    std::optional<std::string> name;
    if (const auto info = targetInfo()) {
        name = infoText(*info, "CFBundleName");
    } else if (!targetBundlePath()) {
        name = platform::Bundle::info("CFBundleName");
    }
    if (!name) {
        std::string file = platform::Paths::lastComponent(installedPath());
        // Only the last extension is dropped, and a name that starts with its dot keeps it:
        // "Tool.app" gives "Tool", ".app" stays ".app".
        if (const auto dot = file.rfind('.'); dot != std::string::npos && dot > 0) file.erase(dot);
        name = file;
    }
    return name->empty() ? "the app" : *name;
}

// ---- the held install ----
QMUpdate::HeldRetry QMUpdate::heldRetry(bool pending, bool autoInstallOn, bool holds) {
    // Nothing pending or automatic install off always stops. Otherwise a hold waits, and no hold
    // installs.
    if (!pending || !autoInstallOn) return HeldRetry::stop;
    return holds ? HeldRetry::wait : HeldRetry::install;
}

bool QMUpdate::courtesyHolds() { return !silentWhenActive() && shouldDeferInstall(); }

void QMUpdate::retryHeldInstall() {
    // Disarmed first so that at most one retry is armed; each waiting branch below arms it again.
    disarmLiveWorkRetry();
    const bool pending = hasPendingUpdate();
    const bool autoOn = autoInstall();
    if (mustNotInstallNow()) {
        // Live work counts as a hold, so the retry waits whenever an update is pending and
        // automatic install is on.
        if (heldRetry(pending, autoOn, true) == HeldRetry::wait) armLiveWorkRetry();
        return;
    }
    switch (heldRetry(pending, autoOn, courtesyHolds())) {
    case HeldRetry::stop: return;
    case HeldRetry::wait: armLiveWorkRetry(); return;
    case HeldRetry::install: break;
    }
    const std::string installed = installedPath();
    // A location that cannot be replaced in place is traced and not retried.
    if (!installable(installed)) {
        trace("held install refused: " + installed + " is not an installable location");
        return;
    }
    const auto claim = claimPending();
    // No claim means another party took the update or none is left, so there is nothing to hand
    // back.
    if (!claim) return;
    // The holds may have come back while the claim was taken; the update then stays pending.
    if (mustNotInstallNow() || courtesyHolds()) {
        returnPending(claim->staged);
        armLiveWorkRetry();
        return;
    }
    const std::string version = claim->version.value_or("");
    status("installing v" + version + "\u2026 (no longer in use)");
    try {
        // Starts the swap with relaunch on and foreground off.
        startSwap(claim->staged, true, false, claim->version);
        // Reached only when the swap started without throwing, so the failure count starts over.
        resetHeldFailures();
    } catch (const std::exception& e) {
        platform::Log::line(std::string("[QMUpdate] held install failed: ") + e.what());
        returnPending(claim->staged);
        // Below maxHeldInstallFailures counted failures the retry is armed again. At the limit it
        // is not, and the update stays pending for a later check or quit.
        if (countHeldFailure() < maxHeldInstallFailures) {
            armLiveWorkRetry();
        } else {
            status("v" + version + " could not start installing; it installs at the next check or on quit");
        }
    }
}

void QMUpdate::installPendingOnQuitIfAny() {
    // Unlike the retry, no hold is checked here, and the swap starts without relaunch.
    if (!hasPendingUpdate()) return;
    const std::string installed = installedPath();
    if (!installable(installed)) {
        trace("pending install refused: " + installed + " is not an installable location");
        return;
    }
    const auto claim = claimPending();
    if (!claim) return;
    try {
        startSwap(claim->staged, false, false, claim->version);
    } catch (const std::exception& e) {
        platform::Log::line(std::string("[QMUpdate] on-quit install failed: ") + e.what());
        // A failed start hands the update back, so it stays pending.
        returnPending(claim->staged);
    }
}

// ---- the command-line run ----
std::optional<int32_t> QMUpdate::headlessTarget(const std::vector<int32_t>& running, int32_t me) {
    // The first pid that is not this process, e.g. [me, 812, 900] gives 812. An empty list, or one
    // holding only this process, gives nothing.
    for (const int32_t pid : running)
        if (pid != me) return pid;
    return std::nullopt;
}

void QMUpdate::runHeadlessUpdateAndExit(bool launchIfNotRunning) {
    const int code = runHeadlessUpdate(launchIfNotRunning);
    // The log queue is flushed before the process exits so the run's trace lines are written.
    logQ().flush();
    exitProcess(code);
}

// Exit codes: 0 when up to date, when a newer build is already installed or when the update is
// handed over; 1 on failure or when another installer claimed it; 2 when not checked; 3 when macOS
// is too old; 4 when deferred for live work, a copy in front, or a copy that did not quit.
int QMUpdate::runHeadlessUpdate(bool launchIfNotRunning) {
    const std::string name = appDisplayName();
    const auto [runningVersion, runningBuild] = currentVersion();
    emit(name + " " + runningVersion + " (" + std::to_string(runningBuild) + ")");
    if (appKey().empty()) {
        emit("  no update feed configured for this build");
        return 2;
    }
    // Only the exact value "1" turns updates off.
    if (const char* off = std::getenv("QM_UPDATE_OFF"); off && std::string(off) == "1") {
        emit("  QM_UPDATE_OFF=1: updates are off for this process. NOT CHECKED.");
        return 2;
    }
    const std::string installed = installedPath();
    if (!installable(installed)) {
        emit("  this copy runs from " + installed +
             ", which is not an Applications folder, so updates cannot replace it. NOT CHECKED.");
        return 2;
    }
    const auto feed = fetchAppcast();
    if (!feed) {
        emit("  could not reach the update feed at " + feedBase());
        emit("  NOT CHECKED. This says nothing about whether an update exists.");
        return 2;
    }
    const std::string offered = feed->version + " (" + std::to_string(feed->build) + ")";
    emit("  feed offers " + offered);
    const auto againstRunning = compareVersions(feed->version, runningVersion);
    // E.g. running 2.3 build 50: a feed of 2.3 build 50, or of 2.2, is up to date, while 2.3 build
    // 51 goes on.
    if (againstRunning < 0 || (againstRunning == 0 && feed->build <= runningBuild)) {
        emit("  already up to date");
        return 0;
    }
    if (const auto disk = diskVersion()) {
        const auto againstDisk = compareVersions(disk->first, feed->version);
        // The bundle on disk may already be at or past the feed's build while an older copy runs;
        // then only a relaunch is needed.
        if (againstDisk > 0 || (againstDisk == 0 && disk->second >= feed->build)) {
            emit("  a newer build is already installed (v" + disk->first + "); relaunch " + name +
                 " to use it. Nothing installed.");
            return 0;
        }
    }
    if (feed->minMacOS && !osAtLeast(*feed->minMacOS)) {
        emit("  " + feed->version + " needs macOS " + *feed->minMacOS + "; this Mac is older. Nothing installed.");
        return 3;
    }
    if (mustNotInstallNow()) {
        emit("  live work is in progress in " + name + "; not installing " + feed->version +
             " now. Run this again when it ends.");
        return 4;
    }

    // Declared outside the try so the catch can hand back a claim taken before the failure.
    std::optional<Claim> claim;
    try {
        emit("  downloading and verifying\u2026");
        const std::string stagedPath = downloadAndVerify(*feed);
        emit("  signature and checksum verified");
        // Holding makes the update pending like any other. The claim can then fail when another
        // installer takes it first.
        hold(stagedPath, *feed);
        claim = claimPending();
        if (!claim) {
            emit("  another installer already took this update; nothing more to do");
            return 1;
        }

        // A copy of this very bundle that runs now, found by identifier and by where it was started from.
        std::string identifier;
        // Taken from the target's list when it names one, else from the running bundle.
        if (const auto info = targetInfo()) identifier = infoText(*info, "CFBundleIdentifier").value_or("");
        if (identifier.empty()) identifier = platform::Bundle::bundleIdentifier();
        const std::string installedResolved = platform::MacFiles::resolvingLinks(installed);
        std::vector<int32_t> copies;
        for (const auto& app : platform::RunningApps::list()) {
            if (app.bundleIdentifier != identifier) continue;
            // Only running copies started from the installed location count; a copy with the same
            // identifier elsewhere is left alone.
            if (runningBundle(app.pid) == installedResolved) copies.push_back(app.pid);
        }
        // A set targetPID wins over the copies found here.
        const auto target = targetPID() ? targetPID() : headlessTarget(copies, ::getpid());

        if (!target) {
            // No copy runs, so the swap happens when this command exits, relaunching only when
            // asked.
            startSwap(claim->staged, launchIfNotRunning, false, feed->version);
            emit(launchIfNotRunning ? "  " + offered +
                                          " is handed to the installer; it swaps when this command exits and launches " +
                                          name + " in the background"
                                    : "  " + offered + " is handed to the installer; it swaps when this command exits. " +
                                          name + " was not running, so it stays closed");
        } else {
            // A copy in front is not asked to quit; the update goes back to pending.
            if (platform::Workspace::frontPid() == *target) {
                returnPending(claim->staged);
                emit("  " + name + " is in front on this Mac, so someone may be using it; not installing " +
                     feed->version + " now. Run this again later.");
                return 4;
            }
            emit("  asking the running copy (pid " + std::to_string(*target) +
                 ") to quit so the new build can take its place");
            platform::RunningApps::terminate(*target);
            bool gone = false;
            // 50 checks 0.2 seconds apart make the 10 seconds the message states.
            for (int check = 0; check < 50 && !gone; ++check) {
                platform::Clock::sleep(0.2);
                gone = platform::RunningApps::isTerminated(*target);
            }
            if (!gone) {
                returnPending(claim->staged);
                emit("  the running copy did not quit within 10 seconds; nothing was replaced. Run this again later.");
                return 4;
            }
            startSwap(claim->staged, true, false, feed->version);
            emit("  " + offered + " is handed to the installer; it replaces the copy when this command exits and relaunches " +
                 name + " in the background");
        }
    } catch (const std::exception& e) {
        // The update is handed back only if it was claimed. A failure in download or verification
        // leaves nothing to return.
        if (claim) returnPending(claim->staged);
        trace("headless update to v" + feed->version + " failed: " + e.what());
        emit("  FAILED: " + plainFailure(e));
        emit("  nothing was replaced; the installed build is unchanged");
        return 1;
    }
    emit("  log: " + logPath());
    return 0;
}

}  // namespace murmelo
