// The launch decision: whether the wizard window must open now, later, or not at all. It waits out
// the moments in which the system's readings lie (shortly after login, after an update or a
// re-grant), lets a fresh copy answer for grants this process cannot see, opens only while a person
// is at the app, and writes one line saying why for every branch. Every step runs on the main loop;
// only the fresh copy is asked on a background task, and its answer comes back before anything is
// decided.
#include "permissions/QMLossNotice.h"
#include "permissions/QMPermissionState.h"
#include "permwizard/QMPermissionWizard.h"
#include "permwizard/QMRestartBookkeeping.h"
#include "permissions/QMSurvivalCore.h"
#include "platform/Application.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "platform/ProcessInfo.h"
#include "platform/RunLoop.h"
#include "platform/Task.h"

#include <algorithm>
#include <cstdlib>

extern char** environ;

namespace murmelo {

using W = QMPermissionWizard;

namespace {

std::string joined(const std::vector<std::string>& ids) {
    std::string out;
    for (size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + ids[i];
    return out;
}

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        if (eq != std::string::npos) out.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return out;
}

bool reads(const QMPermission& p) { return p.probe ? p.probe() : false; }

// The configured permissions that read granted, probed afresh, in catalogue order.
std::vector<std::string> grantedNow() {
    std::vector<std::string> out;
    for (const auto& p : W::configuredPermissions())
        if (reads(p)) out.push_back(p.id);
    return out;
}

}  // namespace

void W::presentIfNeeded(double settle) { decide(settle, false); }

void W::checkQuietly(double settle) {
    QMLossNotice::installClickHandlerIfNone();
    decide(settle, true);
}

void W::decide(double settle, bool quiet) {
    const std::string bundlePath = platform::Bundle::bundlePath();
    const pid_t parent = platform::ProcessInfo::parentProcessIdentifier();
    if (!launchedAsApp(bundlePath, parent, processEnvironment())) {
        // Started from a shell, a debugger or a build tool, the system answers this copy's permission
        // checks for whatever started it: any reading would be someone else's.
        const std::string folder = platform::Paths::lastComponent(bundlePath);
        emitDecision("wizard: not opened: this copy was not started as an app (parent pid " + std::to_string(parent) +
                     ", " + (folder.empty() ? "?" : folder) + "), so macOS answers its permission checks for whatever " +
                     "started it, not " + product().name);
        return;
    }
    platform::RunLoop::main().postAfter(settle, [quiet] {
        quietMode = quiet;
        const double start = platform::Clock::now();
        const double window =
            settleWindow(QMSurvivalCore::secondsSinceLogin(start), platform::Clock::uptime());
        decideAndPresent(start + window, start);
    });
}

void W::decideAndPresent(std::optional<double> settleUntil, double settleStarted) {
    // 1. A skipped permission that reads granted is no longer skipped.
    std::set<std::string> skipped = skippedIDs();
    {
        const auto granted = grantedNow();
        std::vector<std::string> cleared;  // sorted: the set's own order
        for (const auto& id : skipped)
            if (std::find(granted.begin(), granted.end(), id) != granted.end()) cleared.push_back(id);
        if (!cleared.empty()) {
            for (const auto& id : cleared) skipped.erase(id);
            storeSkipped(skipped);
            emitDecision("wizard: granted since it was skipped, so the skip is cleared: " + joined(cleared));
        }
    }
    // 2. Restarts that did not hold are forgiven for what reads held now.
    RestartSurvival::forgive(grantedNow());
    // 3. A ticked switch whose probe reads off stays outstanding even when skipped.
    std::vector<std::string> outstanding;
    for (const auto& p : configuredPermissions()) {
        if (reads(p)) continue;
        const bool ticked = p.checkboxProbe && *p.checkboxProbe && (*p.checkboxProbe)();
        if (ticked || !skipped.count(p.id)) outstanding.push_back(p.id);
    }
    // 4. A loss episode ends for what reads held again.
    {
        const auto granted = grantedNow();
        QMLossNotice::clear(std::set<std::string>(granted.begin(), granted.end()));
    }
    // 5. A quiet check counts only losses; setup never done waits for a person.
    if (quietMode) {
        std::set<std::string> optional;
        for (const auto& p : configuredPermissions())
            if (p.isOptional) optional.insert(p.id);
        const bool identityChanged = priorRecordReason().find("another identity") != std::string::npos;
        const auto losses = QMLossNotice::quietLossIDs(outstanding, optional, priorGranted(), identityChanged);
        std::vector<std::string> neverHeld;
        for (const auto& id : outstanding)
            if (std::find(losses.begin(), losses.end(), id) == losses.end()) neverHeld.push_back(id);
        if (!neverHeld.empty())
            emitDecision("wizard: quiet check: " + joined(neverHeld) +
                         " never held here; setup waits for a person's open (no notice)");
        outstanding = losses;
    }
    // 6. Nothing to ask for.
    if (outstanding.empty()) {
        RestartSurvival::settle({}, platform::Clock::now());
        std::vector<std::string> all;
        for (const auto& p : configuredPermissions()) all.push_back(p.id);
        emitDecision("wizard: not needed (granted or skipped: " + joined(all) + ")");
        QMPermissionState::write(configuredPermissions(), skipped);
        return;
    }
    // 7. Another identity wrote the record: nothing was held by this one, so nothing is waited for.
    if (priorRecordWriter && settleUntil) {
        const auto ownID = platform::Bundle::info("CFBundleIdentifier");
        emitDecision("wizard: first launch as " + (ownID && !ownID->empty() ? *ownID : std::string("?")) +
                     " (the record was written by " + *priorRecordWriter + "); " + joined(outstanding) +
                     " not held by this id, asking now");
    }
    // 8. Grants held last run that read off may still come back: look again shortly.
    const double now = platform::Clock::now();
    if (settleUntil && now < *settleUntil && shouldSettleBeforePresenting(outstanding, priorGranted())) {
        emitDecision("wizard: settling, " + joined(outstanding) + " read false but were held last run");
        platform::RunLoop::main().postAfter(settleRecheckDelay(now - settleStarted), [settleUntil, settleStarted] {
            decideAndPresent(settleUntil, settleStarted);
        });
        return;
    }
    // 9.
    RestartSurvival::settle(outstanding, now);
    presentUnlessStale(outstanding);
}

void W::presentUnlessStale(const std::vector<std::string>& outstanding) {
    const std::string line = std::string(quietMode ? "wizard: quiet check, off: " : "wizard: presenting for ") +
                             joined(outstanding);
    const bool freshHooks = freshProcessGrants && *freshProcessGrants && restartThisProcess && *restartThisProcess;
    if (!freshHooks) {
        emitDecision(line);
        presentOrSurface(outstanding);
        return;
    }
    // The fresh child is started and waited for off the main loop; its answer is judged on it.
    platform::Task::detached([ask = *freshProcessGrants, outstanding, line] {
        FreshAnswer answer = ask();
        platform::RunLoop::main().post([outstanding, line, answer = std::move(answer)] {
            if (restartOrPresent(outstanding, answer, false)) return;  // a quiet restart is under way
            std::string suffix;
            if (!answer) {
                suffix = " (fresh check could not answer)";
            } else {
                const bool allHeld = std::all_of(outstanding.begin(), outstanding.end(), [&](const std::string& id) {
                    const auto it = answer->find(id);
                    return it != answer->end() && it->second;
                });
                suffix = allHeld ? " (a fresh process holds it, and a restart is ruled out or used up)"
                                 : " (a fresh process reads it off too)";
            }
            emitDecision(line + suffix);
            if (answer) {
                // Only ids the fresh copy answered for can be confirmed off.
                std::vector<std::string> lost;
                for (const auto& id : outstanding)
                    if (const auto it = answer->find(id); it != answer->end() && !it->second) lost.push_back(id);
                QMPermissionState::confirmLoss(lost);
            }
            presentOrSurface(outstanding);
        });
    });
}

void W::presentOrSurface(const std::vector<std::string>& outstanding) {
    if (quietMode) {
        QMLossNotice::surface(outstanding);
        return;
    }
    const bool active = platform::Application::shared().isActive();
    const bool relaunched = takeMidSetupRelaunchMark(platform::Clock::now());
    if (launchPresentation(active, relaunched) == LaunchPresentation::now) {
        // A relaunch in the middle of setup reopens the window without stealing focus.
        present(active);
        return;
    }
    emitDecision("wizard: waiting for a person: " + product().name +
                 " was launched in the background (login, open -g), so the window opens the next time it is "
                 "brought forward");
    presentWhenBroughtForward();
}

void W::presentWhenBroughtForward() {
    if (broughtForwardToken) return;
    broughtForwardToken = platform::NotificationCenter::defaultCenter().addObserverOnMain(
        platform::Application::didBecomeActiveNotification, [](const platform::Notification&) {
            if (!broughtForwardToken) return;  // a delivery already queued when the first one fired
            platform::NotificationCenter::defaultCenter().removeObserver(*broughtForwardToken);
            broughtForwardToken.reset();
            decide(broughtForwardSettle, false);
        });
}

void W::markMidSetupRelaunch() { qmStore().setReal(midSetupRelaunchKey, platform::Clock::now()); }

bool W::takeMidSetupRelaunchMark(double now) {
    const auto stored = qmStore().object(midSetupRelaunchKey);
    qmStore().remove(midSetupRelaunchKey);
    if (!stored) return false;
    std::optional<double> mark;
    if (const auto real = stored->asReal()) mark = real;
    else if (const auto integer = stored->asInteger()) mark = double(*integer);
    if (!mark || !(*mark > 0)) return false;
    // A mark after now was never left by a relaunch of the last few minutes.
    const double age = now - *mark;
    return age >= 0 && age < midSetupMarkLifetime;
}

}  // namespace murmelo
