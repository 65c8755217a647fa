/*
 * Decides whether System Settings must be quit before a pane link opens, and does the quitting off
 * the main thread. `open` applies two rules. The identity rule compares the earliest running
 * instance's launch date with a per-slug epoch kept in `qmStore`. The pane rule compares the link
 * with `lastOpenedPane`. When neither rule fires the link opens at once. Otherwise a detached task
 * quits the matching instances, politely and then by force. It then posts back to the main loop to
 * log the outcome and stamp `Status`, and opens the link 0.4 s later.
 */
#include "permissions/QMSystemSettingsRefresh.h"

#include "permissions/QMWizardConfiguration.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/RunningApps.h"
#include "platform/Task.h"
#include "platform/URLOpener.h"
#include "platform/Workspace.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace murmelo {

std::optional<std::string> QMSystemSettingsRefresh::lastOpenedPane;

// `failed` breaks out to the final return, so it and any value outside the four cases give
// "failed".
std::string QMSystemSettingsRefresh::rawText(QuitResult result) {
    switch (result) {
        case QuitResult::notRunning: return "notRunning";
        case QuitResult::quit: return "quit";
        case QuitResult::forced: return "forced";
        case QuitResult::failed: break;
    }
    return "failed";
}

// Inverts `rawText` by trying each of the four values; any other text, including a wrong case,
// gives nothing.
std::optional<QMSystemSettingsRefresh::QuitResult> QMSystemSettingsRefresh::quitResult(const std::string& raw) {
    for (auto r : {QuitResult::notRunning, QuitResult::quit, QuitResult::forced, QuitResult::failed})
        if (rawText(r) == raw) return r;
    return std::nullopt;
}

QMSystemSettingsRefresh::Status& QMSystemSettingsRefresh::Status::shared() {
    static Status s;
    return s;
}

// Posts even when the time is unchanged, so observers must tolerate repeats.
void QMSystemSettingsRefresh::Status::setRestartedAt(double at) {
    restartedAt_ = at;
    platform::NotificationCenter::defaultCenter().post(changedNotification);
}

std::string QMSystemSettingsRefresh::epochKey(const std::string& slug) {
    return "QMSystemSettingsRefresh.identityEpoch." + slug;
}

// Keeps the epoch moving forward only. With 1000 stored, `at` 900 writes nothing and `at` 1200
// stores 1200. A stored value of zero or less reads as absent in `epoch`, so any `at` replaces it.
void QMSystemSettingsRefresh::recordIdentityChange(const std::string& slug, double at) {
    if (const auto current = epoch(slug); current && *current >= at) return;
    qmStore().setReal(epochKey(slug), at);
}

std::optional<double> QMSystemSettingsRefresh::epoch(const std::string& slug) {
    const auto value = qmStore().real(epochKey(slug));
    // The negated comparison also treats NaN as absent, alongside missing, zero and negative
    // values.
    if (!value || !(*value > 0)) return std::nullopt;
    return value;
}

bool QMSystemSettingsRefresh::shouldQuit(bool legacyDeclared, std::optional<double> epoch, bool settingsRunning,
                                         std::optional<double> settingsLaunchedAt) {
    // With epoch 1000, an instance launched at 900 is quit, one launched at 1100 is kept, and one
    // with no launch date is quit.
    if (!legacyDeclared || !epoch || !settingsRunning) return false;
    return !settingsLaunchedAt || *settingsLaunchedAt < *epoch;
}

namespace {
// Exact bundle-identifier match over the running apps; several instances may be returned.
std::vector<platform::RunningApplication> instances(const std::string& bundleID) {
    std::vector<platform::RunningApplication> out;
    for (const auto& app : platform::RunningApps::list())
        if (app.bundleIdentifier == bundleID) out.push_back(app);
    return out;
}

// An instance counts as ended when the app list reports it terminated or when no process with its
// pid exists any more.
bool ended(pid_t pid) { return platform::RunningApps::isTerminated(pid) || !platform::Workspace::processExists(pid); }

bool allEnded(const std::vector<platform::RunningApplication>& apps) {
    return std::all_of(apps.begin(), apps.end(), [](const auto& a) { return ended(a.pid); });
}

// Checks every 0.1 s on the clock until all have ended or the grace is up, and once more at the end.
bool waitEnded(const std::vector<platform::RunningApplication>& apps, double grace) {
    // The monotonic clock keeps wall-clock changes from stretching or cutting the wait. Each sleep
    // is clipped to the deadline. With a grace of zero or less there is only the final check.
    const double deadline = platform::Clock::monotonic() + grace;
    while (platform::Clock::monotonic() < deadline) {
        if (allEnded(apps)) return true;
        platform::Clock::sleep(std::min(0.1, deadline - platform::Clock::monotonic()));
    }
    return allEnded(apps);
}
}  // namespace

bool QMSystemSettingsRefresh::settingsRunning() { return !instances(bundleID).empty(); }

bool QMSystemSettingsRefresh::wouldQuitNow(const QMWizardProduct& product) {
    const auto running = instances(bundleID);
    std::optional<double> earliest;
    for (const auto& app : running) {
        // A missing launch date becomes minus infinity, so it wins the minimum. Instances at 900
        // and unknown give minus infinity.
        const double at = app.launchDate.value_or(-std::numeric_limits<double>::infinity());
        if (!earliest || at < *earliest) earliest = at;
    }
    // The distant past stands for an instance with no launch date: it counts as before any epoch.
    if (earliest && !std::isfinite(*earliest)) earliest.reset();
    // The earliest instance decides, so one old instance is enough to trigger a quit.
    return shouldQuit(!product.legacyBundleIdentifiers.empty(), epoch(product.slug), !running.empty(), earliest);
}

bool QMSystemSettingsRefresh::shouldRelaunchForPane(bool settingsRunning, const std::optional<std::string>& lastOpened,
                                                    const std::string& target) {
    if (!settingsRunning) return false;
    // An empty `lastOpened` never equals `target`, so the first link this process opens while
    // System Settings runs forces a relaunch.
    return lastOpened != target;
}

QMSystemSettingsRefresh::QuitResult QMSystemSettingsRefresh::quit(const std::string& bundleID,
                                                                  std::optional<double> launchedBefore, double grace) {
    std::vector<platform::RunningApplication> kept;
    // An instance with no launch date passes the filter as if launched before any cut-off.
    for (const auto& app : instances(bundleID))
        if (!launchedBefore || app.launchDate.value_or(-std::numeric_limits<double>::infinity()) < *launchedBefore)
            kept.push_back(app);
    // When nothing passes the filter, nothing is terminated.
    if (kept.empty()) return QuitResult::notRunning;
    for (const auto& app : kept) platform::RunningApps::terminate(app.pid);
    if (waitEnded(kept, grace)) return QuitResult::quit;
    // Force is sent only to instances still alive, and the second wait uses the full grace again,
    // so a call can block for about twice `grace`.
    for (const auto& app : kept)
        if (!ended(app.pid)) platform::RunningApps::forceTerminate(app.pid);
    return waitEnded(kept, grace) ? QuitResult::forced : QuitResult::failed;
}

void QMSystemSettingsRefresh::open(const std::string& url, const QMWizardProduct& product, std::function<void()> then) {
    // The identity case passes the epoch as the cut-off, so only instances launched before the
    // identity change are quit.
    const std::optional<double> identityCutOff = wouldQuitNow(product) ? epoch(product.slug) : std::nullopt;
    const bool paneRelaunch = shouldRelaunchForPane(settingsRunning(), lastOpenedPane, url);
    // Recorded before any quit starts, so a second call compares against this link even while the
    // first quit is still pending.
    lastOpenedPane = url;
    if (!identityCutOff && !paneRelaunch) {
        platform::URLOpener::open(url);
        if (then) then();
        return;
    }
    // `quit` blocks for up to 2 × 1.5 s, so it runs on a detached task; the results hop back to
    // the main loop because `Status`, `lastOpenedPane` and the decision hook are main-thread
    // state.
    platform::Task::detached([url, identityCutOff, then] {
        // For a pane relaunch the cut-off is one second ahead of now, which takes in every
        // instance running at that moment.
        const double cutOff = identityCutOff ? *identityCutOff : platform::Clock::now() + 1;
        const QuitResult result = quit(bundleID, cutOff, 1.5);
        platform::RunLoop::main().post([url, identityCutOff, then, result] {
            // The link's query (up to any fragment), or the whole link when it has none.
            const auto q = url.find('?');
            // For "a:b?c#d" the target is "c", for "a:b?c" it is "c", and for "a:b" it is the
            // whole link.
            const std::string target =
                q == std::string::npos ? url : url.substr(q + 1, url.find('#', q) == std::string::npos ? std::string::npos : url.find('#', q) - q - 1);
            const std::string reason = identityCutOff ? "it started before this app's identity changed"
                                                      : "it was open on another pane, and a link into an open pane "
                                                        "does not move it";
            const std::string line = "wizard: System Settings quit in the background before opening " + target +
                                     ", because " + reason + ": " + rawText(result);
            platform::Log::line("QMPermissionWizard: " + line);
            if (QMWizardConfiguration::onDecision && *QMWizardConfiguration::onDecision) (*QMWizardConfiguration::onDecision)(line);
            // The restart time is stamped only for identity quits that actually ended the app;
            // `notRunning` and `failed` leave it untouched.
            if (identityCutOff && (result == QuitResult::quit || result == QuitResult::forced))
                Status::shared().setRestartedAt(platform::Clock::now());
            // The link opens and `then` runs whatever the quit result was, including `failed`.
            platform::RunLoop::main().postAfter(0.4, [url, then] {
                platform::URLOpener::open(url);
                if (then) then();
            });
        });
    });
}

// Clears the restart time directly, without posting `changedNotification`, and leaves the stored
// epochs in `qmStore` alone.
void QMSystemSettingsRefresh::resetForTesting() {
    lastOpenedPane.reset();
    Status::shared().restartedAt_.reset();
}

}  // namespace murmelo
