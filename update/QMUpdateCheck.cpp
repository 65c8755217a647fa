// The updater's start at launch, the check requests, and the one feed check that decides what
// happens to a newer build: nothing, held, asked about, or installed at once.
#include "update/QMUpdate.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/LocalMessages.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/RunLoop.h"
#include "platform/SerialQueue.h"

namespace murmelo {

namespace {

// The separator between the parts of a status line, as in "checked 9:05am · feed unreachable".
constexpr const char* kDot = " \u00b7 ";

// The bundle a swap would replace: the target bundle path when one is set, otherwise the bundle of
// this running process.
std::string installedPath() { return QMUpdate::targetBundlePath().value_or(platform::Bundle::bundlePath()); }

// Only the exact value "1" turns the updater off; "0", "true" or an empty value leave it on.
bool updatesOff() {
    const char* off = std::getenv("QM_UPDATE_OFF");
    return off && std::string(off) == "1";
}

// tzset first, so a time zone changed while the app runs is used; the cast to time_t drops the
// fraction, so 9:05:59.9 reads as 9:05.
struct tm localAt(double secondsSince1970) {
    ::tzset();
    const time_t whole = static_cast<time_t>(secondsSince1970);
    struct tm local {};
    ::localtime_r(&whole, &local);
    return local;
}

// "9:05am": the hour without padding, always English am/pm in lower case.
std::string clockText(const struct tm& t) {
    // Hours 0 and 12 both show as 12: tm_hour 0 gives "12:..am", tm_hour 13 gives "1:..pm",
    // tm_hour 12 gives "12:..pm".
    const int hour = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d%s", hour, t.tm_min, t.tm_hour < 12 ? "am" : "pm");
    return text;
}

// An entry (version, build) newer than a build: a higher version, or the same one with a higher build.
bool newer(const std::string& version, int64_t build, const std::string& thanVersion, int64_t thanBuild) {
    // The version decides first and the build only breaks a tie: "2.1" build 5 is newer than "2.0"
    // build 90, while "2.1" build 5 is not newer than "2.1" build 5.
    const auto order = QMUpdate::compareVersions(version, thanVersion);
    return order > 0 || (order == 0 && build > thanBuild);
}

void announce(const std::string& version) {
    // Posted so that onPendingUpdate runs on the main run loop rather than on the check's queue;
    // the version is captured by value.
    platform::RunLoop::main().post([version] { QMUpdate::onPendingUpdate(version); });
}

// The process-wide marks of this file: the start that ran, its timers, the warning written.
struct CheckState {
    // Set by start's exchange, so only the first call gets past it; it stays set even when start
    // then gives up.
    std::atomic<bool> started{false};
    // Lets runCheck write the undeclared live-work warning at most once per process.
    std::atomic<bool> undeclaredWarned{false};
    // Kept so that resetCheckState can cancel the first check and the repeating timer.
    std::optional<platform::RunLoop::TimerId> firstCheck, timer;
    // Owns the background-check observation from start; resetting it releases the observation.
    std::unique_ptr<platform::LocalMessages::Observation> requests;
};
CheckState& checkState() {
    // A function-local static, built on first use.
    static CheckState s;
    return s;
}

}  // namespace

namespace qmupdate_detail {
// Back to a process that never started the updater (tests).
void resetCheckState() {
    auto& s = checkState();
    // Cancels only the timers that were actually scheduled; the ids are then cleared so a later
    // start schedules its own.
    for (auto* id : {&s.firstCheck, &s.timer})
        if (*id) platform::RunLoop::main().cancel(**id);
    s.firstCheck.reset();
    s.timer.reset();
    s.requests.reset();
    // Clearing the mark lets start run again in the same process.
    s.started = false;
    s.undeclaredWarned = false;
}
}  // namespace qmupdate_detail

// ---- the services the checks use ----
std::string QMUpdate::timeStamp() { return clockText(localAt(platform::Clock::now())); }

// Empty without a publish time; on the same local day ", published 9:05am", on any other day ",
// published Mar 3, 9:05am".
std::string QMUpdate::publishedSuffix(const std::optional<double>& published) {
    if (!published) return "";
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const struct tm at = localAt(*published);
    const struct tm now = localAt(platform::Clock::now());
    // Both year and day of year must match: the same day of year in another year still shows the
    // date.
    if (at.tm_year == now.tm_year && at.tm_yday == now.tm_yday) return ", published " + clockText(at);
    return ", published " + std::string(months[at.tm_mon]) + " " + std::to_string(at.tm_mday) + ", " + clockText(at);
}

void QMUpdate::onMainRunLoop(std::function<void()> block) { platform::RunLoop::main().post(std::move(block)); }

// Posted to the main run loop, where the app is brought to the front before the notice; with no
// presentNotice hook the notice goes to the log.
void QMUpdate::alert(const std::string& title, const std::string& message) {
    onMainRunLoop([title, message] {
        platform::Application::shared().activate(true);
        if (const auto present = presentNotice.get()) {
            present(title, message);
        } else {
            // This build has no alert of its own: the notice is at least on the console.
            platform::Log::line("[QMUpdate] notice: " + title + ": " + message);
        }
    });
}

// Blocks the calling thread until the main run loop answers or kConfirmWait has passed from the
// moment the question is posted; a missing hook, "Later" or no answer in time all give false.
bool QMUpdate::confirmInstall(const std::string& version, int64_t build) {
    struct Answer {
        std::mutex lock;
        std::condition_variable answered;
        std::optional<bool> yes;
    };
    // Shared ownership: after a timeout this function returns, yet the posted block may still
    // write into Answer later.
    const auto answer = std::make_shared<Answer>();
    const std::string message =
        "v" + version + " (" + std::to_string(build) + ") is ready. Install it now? The app will relaunch.";
    // The wait counts from the moment the question is put, not from whenever this thread gets to wait.
    const double deadline = platform::Clock::monotonic() + kConfirmWait;
    onMainRunLoop([answer, message] {
        platform::Application::shared().activate(true);
        const auto confirm = presentConfirm.get();
        // Without the app's own question there is nobody to say yes: "Later".
        const bool yes = confirm && confirm("A new version is available", message, "Install and Relaunch", "Later");
        {
            // The answer is written under the lock so the waiting predicate reads it consistently.
            std::lock_guard<std::mutex> held(answer->lock);
            answer->yes = yes;
        }
        answer->answered.notify_all();
    });
    std::unique_lock<std::mutex> held(answer->lock);
    // The predicate covers an answer given before the wait begins and spurious wakeups.
    platform::Clock::waitUntil(held, answer->answered, deadline, [&] { return answer->yes.has_value(); });
    // Still empty here only after the deadline passed, which counts as "Later".
    return answer->yes.value_or(false);
}

// ---- the start ----
void QMUpdate::start() {
    // exchange makes the start run at most once; a second call returns even if the first stopped
    // at a check below.
    if (checkState().started.exchange(true)) return;
    if (appKey().empty()) {
        platform::Log::line("[QMUpdate] appKey not set; updater disabled");
        return;
    }
    if (updatesOff()) {
        platform::Log::line("[QMUpdate] QM_UPDATE_OFF=1: updater off for this process");
        return;
    }
    const std::string path = installedPath();
    // A copy outside an installable location gets no observation and no timers, so it never checks
    // on its own.
    if (!installsInPlace(path, platform::Paths::home())) {
        trace("running from " + path +
              ", which is not an installable location (outside /Applications and ~/Applications, or inside another "
              "app): updater off, so the feed cannot replace this copy");
        return;
    }
    // Another process of this user may ask for a check; only an automatic one starts.
    checkState().requests = platform::LocalMessages::observe(backgroundCheckNotification(), [] {
        trace("background check requested by notification");
        if (autoEnabled()) checkNow(false);
    });
    // Runs before any check is scheduled, so the swap failure counters that runCheck reads are
    // already up to date.
    reportLastSwap();
    auto& loop = platform::RunLoop::main();
    const auto automatic = [] {
        if (autoEnabled()) checkNow(false);
    };
    // One check after kFirstCheckDelay, then a repeating timer every checkInterval; both re-read
    // autoEnabled each time they fire, so turning automatic checks off needs no cancelling.
    checkState().firstCheck = loop.postAfter(kFirstCheckDelay, automatic);
    checkState().timer = loop.addTimer(checkInterval(), true, automatic, kCheckTolerance);
}

void QMUpdate::reportLastSwap() {
    auto& store = defaults();
    const auto expected = store.string(kJustUpdatedTo);
    if (!expected) return;
    // Both marks are removed before judging, so each swap is reported on by one launch only.
    store.remove(kJustUpdatedTo);
    const double startedAt = store.real(kJustUpdatedAt).value_or(0);
    store.remove(kJustUpdatedAt);
    // A mark without a version names no swap to report on.
    if (expected->empty()) return;
    const std::string running = currentVersion().first;
    // The running version matching the expected one means the swap took, so its failure record is
    // cleared.
    if (running == *expected) {
        store.remove(kSwapFailVersion);
        store.remove(kSwapFailCount);
        const double now = platform::Clock::now();
        std::string took = "(swap start not recorded)";
        // A start after now (a clock set back) would give a negative time: it is not a record either.
        if (startedAt > 0 && startedAt <= now) {
            char text[64];
            std::snprintf(text, sizeof text, "%.1f s (swap start to this launch)", now - startedAt);
            took = text;
        }
        trace("running v" + running + " after a swap; update took " + took);
        // onJustUpdated is posted to run on the main run loop.
        platform::RunLoop::main().post([running] { QMUpdate::onJustUpdated(running); });
        return;
    }
    int64_t earlier = 0;
    // The count carries on only when the failure record names the same version: stored v2.1 with
    // count 2 and expected v2.1 gives attempt 3, while another version starts again at 1. max
    // clamps a negative stored count to 0.
    if (store.string(kSwapFailVersion) == *expected) earlier = std::max<int64_t>(0, store.integer(kSwapFailCount).value_or(0));
    const int64_t attempt = earlier + 1;
    store.setString(kSwapFailVersion, *expected);
    store.setInteger(kSwapFailCount, attempt);
    trace("swap to v" + *expected + " did not take (attempt " + std::to_string(attempt) + " of " +
          std::to_string(kSwapAttemptLimit) + "); still running v" + running);
    // From the limit on, runCheck skips automatic installs of this version.
    if (attempt >= kSwapAttemptLimit)
        status("v" + *expected + " could not be installed after " + std::to_string(attempt) +
               " attempts. Automatic retries are paused");
}

// ---- the check requests ----
void QMUpdate::checkNow(bool interactive) {
    if (appKey().empty()) {
        trace("check requested but appKey is empty; updater disabled");
        return;
    }
    const std::string path = installedPath();
    if (!installsInPlace(path, platform::Paths::home())) {
        trace("check refused: " + path + " is not an installable location");
        if (interactive)
            alert("Updates install into Applications",
                  "This copy runs from " + path +
                      ". Updates install only into a copy in /Applications or ~/Applications, so open that copy to update.");
        return;
    }
    // The opening "(interactive=" is closed by the ")" each trace line below appends.
    const std::string asked = std::string("(interactive=") + (interactive ? "true" : "false");
    // Only Admission::started goes on to run a check; the other two cases return without one.
    switch (admitCheck()) {
    case Admission::swapScheduled:
        trace("check requested " + asked + ") after a swap was already scheduled; not started");
        status("an update is already installing");
        return;
    case Admission::inFlight:
        trace("check requested " + asked + ") while a check is already in flight; not started");
        if (interactive)
            alert("Already checking for updates",
                  "A check started a moment ago is still running. If it finds a newer build, it will offer to install it.");
        return;
    case Admission::started: break;
    }
    trace("check started " + asked + ", feed " + feedBase() + "/" + appKey() + ")");
    // The check runs on the queue q; an exception is traced, and finishCheck runs whether runCheck
    // returned or threw.
    q().async([interactive] {
        try {
            runCheck(interactive);
        } catch (const std::exception& e) {
            trace(std::string("check ended early: ") + e.what());
        }
        finishCheck();
    });
}

void QMUpdate::checkIfStale(double seconds) {
    if (!autoEnabled()) return;
    // A missing last check date counts as 0, so the first call checks when automatic checks are
    // on; with seconds 3600 and the last check 4000 s ago, it checks.
    if (platform::Clock::now() - lastCheckDate().value_or(0) >= seconds) checkNow(false);
}

// ---- the check ----
void QMUpdate::runCheck(bool interactive) {
    // Stored before the fetch, so an unreachable feed still counts as a check for checkIfStale.
    defaults().setReal(kLastCheck, platform::Clock::now());
    const std::string checked = "checked " + timeStamp() + kDot;
    const auto feed = fetchAppcast();
    if (!feed) {
        status(checked + "feed unreachable");
        if (interactive)
            alert("Couldn't reach the update feed",
                  "No update was applied. " + feedBase() + " may be unreachable from this network; the app keeps working as-is.");
        return;
    }
    const Appcast& e = *feed;
    const std::string build = std::to_string(e.build);
    const auto [version, running] = currentVersion();
    const std::string runningBuild = std::to_string(running);
    trace("feed says v" + e.version + " (" + build + "); running v" + version + " (" + runningBuild + ") at " +
          installedPath());
    const std::string published = publishedSuffix(e.published);

    // Not newer: feed v2.0 (50) against running v2.0 (52) is "ahead", and against v2.0 (50) "up to
    // date".
    if (!newer(e.version, e.build, version, running)) {
        if (running > e.build) {
            status(checked + "build " + runningBuild + " is newer than the published build " + build);
            if (interactive)
                alert("This Mac is ahead of the update feed",
                      "This Mac runs build " + runningBuild + ". The newest published build is " + build + published +
                          ", so other Macs will not see build " + runningBuild + " until it is published.");
        } else {
            status(checked + "up to date" + kDot + "build " + runningBuild + " is the newest published" + published);
            if (interactive)
                alert("You're up to date",
                      "Build " + runningBuild + " (v" + version + ") is the newest published build" + published + ".");
        }
        return;
    }
    // A build already on disk but not yet launched may be as new as the feed; then nothing is
    // downloaded and a relaunch is suggested.
    if (const auto disk = diskVersion(); disk && !newer(e.version, e.build, disk->first, disk->second)) {
        const std::string onDisk = disk->first + " (" + std::to_string(disk->second) + ")";
        trace("feed v" + e.version + " (" + build + ") is not newer than the build on disk v" + onDisk + "; leaving it");
        status(checked + "a newer build is installed (v" + disk->first + "); relaunch to use it");
        platform::RunLoop::main().post([onDisk] { QMUpdate::onNewerBuildInstalled(onDisk); });
        return;
    }
    // Only automatic checks stop at the attempt limit; an interactive check still tries that
    // version.
    if (!interactive && defaults().string(kSwapFailVersion) == e.version &&
        defaults().integer(kSwapFailCount).value_or(0) >= kSwapAttemptLimit) {
        status(checked + "v" + e.version + " could not be installed. Automatic retries are paused");
        return;
    }
    if (e.minMacOS && !osAtLeast(*e.minMacOS)) {
        status(checked + "v" + e.version + " needs macOS " + *e.minMacOS);
        if (interactive) alert("Update needs a newer macOS", "v" + e.version + " requires macOS " + *e.minMacOS + ".");
        return;
    }
    // Without automatic download, an automatic check only announces the version; nothing is
    // fetched.
    if (!interactive && defaults().boolean(kAutoDownload) == false) {
        status(checked + "v" + e.version + " available");
        announce(e.version);
        return;
    }

    // A throw from staging through the swap start ends in the catch at the bottom, which reports
    // it.
    try {
        const Fetched fetched = stagedBuildFor(e);
        const std::string& staged = fetched.staged;
        // Without automatic install the downloaded build is held as pending and announced instead.
        if (!interactive && defaults().boolean(kAutoInstall) == false) {
            holdNewest(staged, e);
            status("v" + e.version + " ready to install");
            announce(e.version);
            return;
        }
        if (!interactive && !liveWorkDeclared() && !checkState().undeclaredWarned.exchange(true))
            platform::Log::line("[QMUpdate] live-work hook UNDECLARED for " + appKey() +
                                ": this install relaunches the app with no hold. Assign QMUpdate.mustNotInstallNow, or "
                                "set QMUpdate.holdsNoLiveWork = true if it holds none.");
        const bool silent = silentWhenActive();
        const bool autoOn = autoInstall();
        // liveWorkGateApplies decides whether live work can hold the install; when
        // mustNotInstallNow reports live work, the build is held and a retry is armed.
        if (liveWorkGateApplies(interactive, silent, autoOn)) {
            if (mustNotInstallNow()) {
                holdNewest(staged, e);
                status("v" + e.version + " ready. Holding while this Mac is in use");
                platform::Log::line("[QMUpdate] holding v" + e.version + ": installing now would end live work");
                if (announcesHeldUpdate(silent, autoOn)) announce(e.version);
                armLiveWorkRetry();
                return;
            }
            // The deferral applies only to an automatic install that is not silent.
            if (!interactive && !silent && shouldDeferInstall()) {
                holdNewest(staged, e);
                status("v" + e.version + " ready. Installs on its own when you're not using the app");
                announce(e.version);
                armLiveWorkRetry();
                return;
            }
        }
        // A "Later" or an unanswered question holds the build and announces it.
        if (asksBeforeInstall(interactive, silent, autoOn) && !confirmInstall(e.version, e.build)) {
            holdNewest(staged, e);
            status("v" + e.version + " ready to install");
            announce(e.version);
            return;
        }
        // A build kept from the pending record is claimed first, so that no other install path (the
        // quit, the menu) hands the same build over meanwhile; a failed start gives it back.
        if (fetched.kept) {
            const auto claim = claimPending();
            if (!claim || claim->staged != staged) {
                // A claim naming another staged build is handed back untouched before giving up.
                if (claim) returnPending(claim->staged);
                trace("v" + e.version + " was taken by another install meanwhile; nothing more to do");
                return;
            }
        }
        status("installing v" + e.version + "\u2026");
        bool relaunch = true;
        // A target bundle with no running target process is installed without a relaunch.
        if (targetBundlePath() && !targetPID()) {
            platform::Log::line("[QMUpdate] target was not running; installing without relaunch");
            relaunch = false;
        }
        try {
            startSwap(staged, relaunch, relaunchesInFront(interactive, silent, autoOn), e.version);
        } catch (...) {
            if (fetched.kept) returnPending(staged);
            throw;
        }
    } catch (const std::exception& failure) {
        trace("update to v" + e.version + " failed: " + failure.what());
        const std::string plain = plainFailure(failure);
        status(checked + "v" + e.version + " failed: " + plain);
        if (interactive) alert("Update failed", plain);
    }
}

// kept is true only for the held build found whole; a fresh download gives false.
QMUpdate::Fetched QMUpdate::stagedBuildFor(const Appcast& e) {
    const std::string named = "v" + e.version + " (" + std::to_string(e.build) + ")";
    // The build already held: downloading it again would only risk it.
    if (const auto pending = pendingStagedFor(e); pending && stagedBundleWhole(*pending)) {
        trace(named + " is already downloaded and verified at " + *pending + "; nothing downloaded");
        return {*pending, true};
    }
    // A held build whose folder is gone or incomplete cannot be installed; it is offered no longer.
    if (const auto pending = pendingStagedPath(); pending && *pending != kPreviewStaged && !stagedBundleWhole(*pending) &&
                                                  dropPending(*pending))
        trace("the held build at " + *pending + " is gone or incomplete; dropped");
    status("downloading v" + e.version + "\u2026");
    return {downloadAndVerify(e), false};
}

void QMUpdate::holdNewest(const std::string& staged, const Appcast& e) {
    // Nothing to clear when no earlier build was put aside.
    const auto putAside = holdInPlaceOf(staged, e);
    if (!putAside) return;
    // The build it replaced goes only now that the new one is pending, and only from the updater's
    // own staging folder.
    const std::string folder = platform::Paths::parent(*putAside);
    // The folder is removed only when it sits directly in the temporary directory, its name starts
    // with "QMUpdate-", and it is not the folder of the build just held.
    if (platform::Paths::parent(folder) == platform::Paths::temporaryDirectory() &&
        platform::Paths::lastComponent(folder).rfind("QMUpdate-", 0) == 0 && folder != platform::Paths::parent(staged)) {
        platform::Files::removeTree(folder);
        trace("cleared the earlier staged build at " + *putAside);
    }
}

// ---- the installable-location self-test ----
std::vector<std::string> QMUpdate::locationSelftest() {
    // A fixed home keeps the ~/Applications cases independent of the machine.
    const std::string home = "/Users/someone";
    // Controls must be accepted, including lower-case "/applications"; every decoy must be
    // refused, including an upper-case ".APP" suffix and a helper inside another app.
    const char* const controls[] = {
        "/Users/someone/Applications/Example App.app", "/Applications/Example App.app",
        "/Applications/Utilities/Some Tool.app",       "/Applications/Setapp/Example App.app",
        "/applications/Example App.app",
    };
    const char* const decoys[] = {
        "/Users/someone/Developer/example/.build/Release/Example App.app",
        "/Users/someone/Developer/.worktrees/feature/build/Example App.app",
        "/Users/someone/Library/Developer/Xcode/DerivedData/App-abc/Build/Products/Release/Example App.app",
        "/private/var/folders/_7/x/T/AppTranslocation/1234/d/Example App.app",
        "/Applications-old/Example App.app",
        "/Users/someone/Applications Backup/Example App.app",
        "/Users/someone/Downloads/Example App.app",
        "/Applications/Example App",
        "/Applications/Example App.APP",
        "/Applications/Example App.app/Contents/Library/LoginItems/Helper.app",
    };
    // Each wrong answer adds one line, so an empty result means every case passed.
    std::vector<std::string> failures;
    for (const char* path : controls)
        if (!installsInPlace(path, home)) failures.push_back("control: refused to update the installed copy at " + std::string(path));
    for (const char* path : decoys)
        if (installsInPlace(path, home)) failures.push_back("decoy: would swap an update over " + std::string(path));
    return failures;
}

}  // namespace murmelo
