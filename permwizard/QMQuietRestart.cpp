// The quiet restart: the one decision between restarting, pausing and presenting, the restart and
// the visible relaunch through a successor script, and the small rules around them.
#include "permwizard/QMRestartBookkeeping.h"

#include "permissions/QMPermissionProbes.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/Clock.h"
#include "platform/Launcher.h"
#include "platform/Log.h"
#include "platform/ProcessInfo.h"
#include "platform/RunLoop.h"

#include <algorithm>
#include <cstdio>

namespace murmelo {

using W = QMPermissionWizard;
using RS = QMPermissionWizard::RestartSurvival;
using SR = QMPermissionWizard::StaleRestarts;

// Empty unless something installs it; holdReason then reports no live work, so nothing delays a
// quiet restart.
std::function<std::optional<std::string>()> W::liveWorkHold;
// The default forwards to present; being a std::function, it can be replaced or emptied, and
// restartOrPresent skips presenting when it is empty.
std::function<void(bool)> W::presentWizard = [](bool activate) { present(activate); };
std::string W::successorShell = "/bin/sh";
// The default terminates the shared application; both relaunch paths call it only after the
// successor shell has started.
std::function<void()> W::terminateApp = [] { platform::Application::shared().terminate(); };

namespace {
// Joins ids with commas and no spaces: {"a","b"} gives "a,b", and an empty list gives an empty
// string.
std::string joined(const std::vector<std::string>& ids) {
    std::string out;
    for (size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + ids[i];
    return out;
}

// Writes a pause-like sentence unless it repeats the previous one.
void emitOnce(const std::string& line) {
    // The last sentence written is kept in W::lastPauseLine, so a poll that reaches the same pause
    // again writes nothing; restartOrPresent resets it when a restart goes ahead, so the same
    // sentence after that is written once more.
    if (W::lastPauseLine == line) return;
    W::lastPauseLine = line;
    W::emitDecision(line);
}

// With no hook installed there is no hold; otherwise the hook's reason, if any, is the live work
// that blocks an automatic restart.
std::optional<std::string> holdReason() {
    if (!W::liveWorkHold) return std::nullopt;
    return W::liveWorkHold();
}
}  // namespace

// Restart only when there is a fresh answer, every outstanding id maps to true in it, and the
// budget is not spent. Outstanding {a,b} with fresh {a:true} presents, because b has no answer;
// used 2 with limit 2 presents as well.
W::StaleVerdict W::staleVerdict(const std::vector<std::string>& outstandingIDs, const FreshAnswer& fresh,
                                int recentRestarts, int limit) {
    if (!fresh || outstandingIDs.empty() || recentRestarts >= limit) return StaleVerdict::present;
    for (const auto& id : outstandingIDs) {
        const auto it = fresh->find(id);
        if (it == fresh->end() || !it->second) return StaleVerdict::present;
    }
    return StaleVerdict::restart;
}

std::set<std::string> W::restartOptedOut() {
    std::set<std::string> out;
    for (const auto& p : configuredPermissions())
        if (!p.restartsOnStaleGrant) out.insert(p.id);
    return out;
}

bool W::restartEligible(const std::vector<std::string>& outstandingIDs, const std::set<std::string>& optedOut,
                        const std::set<std::string>& didNotHold) {
    // An empty list is never eligible. Otherwise one opted-out id, or one id still inside its
    // back-off pause (unless the seam drops that check), rules out the whole set.
    if (outstandingIDs.empty()) return false;
    return std::none_of(outstandingIDs.begin(), outstandingIDs.end(), [&](const std::string& id) {
        return optedOut.count(id) || (!QMStaleGrantSeams::eligibleIgnoresPauses && didNotHold.count(id));
    });
}

bool W::restartOrPresent(const std::vector<std::string>& outstanding, const FreshAnswer& fresh, bool presentOtherwise) {
    const double now = platform::Clock::now();
    // While the login settles, the early file and earlyLimit are used, so early and usual restarts
    // are counted against separate budgets.
    const bool early = SR::settlingNow ? SR::settlingNow() : SR::duringLoginSettle();
    const int used = static_cast<int>((early ? SR::recentEarly(now) : SR::recent(now)).size());
    const int limit = early ? SR::earlyLimit : SR::limit;
    const bool held = staleVerdict(outstanding, fresh, used, limit) == StaleVerdict::restart;
    const bool eligible = restartEligible(outstanding, restartOptedOut(), RS::blocked(RS::failures(), now));
    // Both the optional and the callable it holds must be set before a restart is tried.
    const bool hook = restartThisProcess && *restartThisProcess;
    if (held && eligible && hook) {
        if (const auto reason = holdReason()) {
            // Quitting now would lose what the person is doing: nothing is counted or left pending.
            emitOnce("wizard: a fresh copy holds " + joined(outstanding) + "; the quiet restart waits: " + *reason);
        } else {
            lastPauseLine.reset();
            // With one usual restart already in the window and limit 2, this reads "quiet restart
            // 2 of 2 in ten minutes".
            emitDecision("wizard: quiet restart " + std::to_string(used + 1) + " of " + std::to_string(limit) +
                         (early ? " while the login settles (outside the usual two in ten minutes)" : " in ten minutes") +
                         " for " + joined(outstanding) + " (a fresh copy holds it)");
            // The count and the pending record are written before the restart call, because on
            // success this returns true and the next run's settle judges the pending record.
            SR::record(now, early);
            RS::recordPending(outstanding, early, now);
            if ((*restartThisProcess)()) return true;
            // The successor did not start: no restart in flight, though it stays counted.
            RS::clearPending();
        }
    } else if (const auto pause = restartPause(outstanding, fresh, now)) {
        emitOnce(*pause);
    }
    // Runs after every path that did not return true, including a held restart and a successor
    // that failed to start.
    if (presentOtherwise && presentWizard) presentWizard(true);
    return false;
}

bool W::restartForUnseenPane(const std::string& pane) {
    const auto id = permissionID(pane);
    if (!id) return false;
    emitDecision("wizard: PERMISSION HELD BUT UNSEEN at Allow: a fresh copy holds " + *id +
                 "; restarting instead of showing macOS's dialog");
    // The fresh answer is built as held for this one id, so the outcome turns only on budget,
    // opt-out, pauses, live work and the hook; nothing is presented if the restart is refused.
    return restartOrPresent({*id}, std::map<std::string, bool>{{*id, true}}, false);
}

bool W::restartForUnseenAccessibility() { return restartForUnseenPane(QMPermissionProbes::Pane::accessibility()); }

std::string W::successorScript(pid_t pid, const std::string& bundlePath, bool background) {
    std::string q;
    // Each single quote becomes '\'' so the path can sit safely inside the script's single quotes.
    for (char c : bundlePath) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    const std::string p = std::to_string(pid);
    // The script polls every 0.1 s, up to 300 times, for the old pid to exit, and exits quietly if
    // it is still alive. It then opens the bundle up to five times, two seconds apart, stopping
    // once pgrep finds a process under Contents/MacOS.
    return "i=0; while kill -0 " + p + " 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done; " +
           "kill -0 " + p + " 2>/dev/null && exit 0; sleep 1; n=0; while [ $n -lt 5 ]; do " +
           platform::Launcher::openTool() + " " + (background ? "-g " : "") + "'" + q + "'; sleep 2; " +
           "/usr/bin/pgrep -f '" + q + "/Contents/MacOS/' >/dev/null && exit 0; n=$((n+1)); done";
}

bool W::restartInBackground() {
    const std::string script = successorScript(platform::ProcessInfo::processIdentifier(), platform::Bundle::bundlePath(), true);
    // If the shell cannot be spawned, nothing is marked and the app stays running.
    if (!platform::Launcher::spawnDetached(successorShell, {"-c", script})) {
        platform::Log::line("QMPermissionWizard: could not start the relauncher (" + successorShell +
                            " did not start); asking instead");
        return false;
    }
    emitDecision("wizard: PERMISSION HELD BUT UNSEEN: a fresh copy of " + product().name +
                 " holds what this one reads as off; restarting in the background instead of asking");
    markMidSetupRelaunch();
    // The relaunch mark is written first; terminating 0.2 s later, on the main loop, lets the
    // current call and the decision line finish.
    platform::RunLoop::main().postAfter(0.2, [] {
        if (terminateApp) terminateApp();
    });
    return true;
}

bool W::relaunchApp(bool background) {
    // An automatic relaunch waits for live work; the person's own "Quit and Reopen" does not.
    if (background && holdReason()) return false;
    const std::string script = successorScript(platform::ProcessInfo::processIdentifier(), platform::Bundle::bundlePath(),
                                               background);
    if (background) markMidSetupRelaunch();
    if (!platform::Launcher::spawnDetached(successorShell, {"-c", script})) {
        // Quitting without a successor would leave the person with no app and no word why.
        platform::Log::line("QMPermissionWizard: could not start the relauncher (" + successorShell +
                            " did not start); staying open");
        // The mark set for a background relaunch is removed again, so no relaunch is recorded that
        // never happened.
        if (background) qmStore().remove(midSetupRelaunchKey);
        return false;
    }
    if (terminateApp) terminateApp();
    return true;
}


}  // namespace murmelo
