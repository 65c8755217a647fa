/*
 * Holds the permission wizard's process-wide configuration and the small rules the wizard
 * consults. Product, brand, permissions and the prior-record result live in one function-local
 * static. The setters fill it, and `resetConfiguration` wipes it together with the checklist steps
 * and the hooks. Skipped ids are stored per product slug through `QMStoredStringSet`, and every
 * change to them rewrites `QMPermissionState`'s record from the configured permissions. The
 * remaining members are pure rules for launch type, settle windows, presentation and
 * auto-relaunch. A decision emitter sends each line to the log, the `onDecision` hook and
 * `QMDecisionFile` with fresh probe readings.
 */
#include "permissions/QMWizardConfiguration.h"
#include "permissions/QMStoredStringSet.h"
#include "permissions/QMDragCapableLists.h"

#include "core/CaptureDefaults.h"
#include "permissions/QMDecisionFile.h"
#include "permissions/QMForcedWindowSwitch.h"
#include "permissions/QMPermissionState.h"
#include "permissions/QMSurvivalCore.h"
#include "platform/Files.h"
#include "platform/MacFiles.h"
#include "platform/Paths.h"
#include "platform/RunningApplication.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/ProcessInfo.h"

#include <algorithm>
#include <iostream>

namespace murmelo {

// The skipped sets, relaunch flags and `QMSystemSettingsRefresh` epochs all go into the capture
// defaults store.
platform::Defaults& qmStore() { return captureDefaults(); }

namespace {
struct Configured {
    // Until `setConfigured` runs, the slug is "app", so slug-keyed storage such as `skippedKey`
    // reads and writes under "app".
    QMWizardProduct product{"App", "app"};
    std::optional<QMWizardBrand> brand;
    std::vector<QMPermission> permissions;
    std::set<std::string> priorGranted;
    std::string priorRecordReason;
};
// Function-local statics are built on first use, so other static initialisers can call these
// accessors without depending on initialisation order.
Configured& configured() {
    static Configured c;
    return c;
}
std::vector<QMChecklistStep>& steps() {
    static std::vector<QMChecklistStep> s;
    return s;
}
bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

std::optional<QMWizardConfiguration::FreshGrants> QMWizardConfiguration::freshProcessGrants;
std::optional<std::string> QMWizardConfiguration::priorRecordWriter;
std::optional<std::function<bool()>> QMWizardConfiguration::restartThisProcess;
std::optional<std::function<void(const std::string&)>> QMWizardConfiguration::onDecision;
// The settle rule uses these three mutable statics, which start at the same 60, 180 and 600 s as
// `QMSurvivalCore`'s constants. `resetConfiguration` does not restore them.
double QMWizardConfiguration::regrantSettleSeconds = 60;
double QMWizardConfiguration::loginSettleSeconds = 180;
double QMWizardConfiguration::loginUptimeSeconds = 600;
// Matched as substrings anywhere in the bundle path. The surrounding slashes keep "/build/" from
// matching a folder such as "/builder/".
std::vector<std::string> QMWizardConfiguration::toolRunBuildFolders = {"/build.noindex/", "/.build/", "/DerivedData/",
                                                                    "/build/", "/dist/"};

const QMWizardProduct& QMWizardConfiguration::product() { return configured().product; }
const std::optional<QMWizardBrand>& QMWizardConfiguration::brand() { return configured().brand; }
const std::vector<QMPermission>& QMWizardConfiguration::configuredPermissions() { return configured().permissions; }
const std::set<std::string>& QMWizardConfiguration::priorGranted() { return configured().priorGranted; }
const std::string& QMWizardConfiguration::priorRecordReason() { return configured().priorRecordReason; }

void QMWizardConfiguration::setConfigured(QMWizardProduct product, std::vector<QMPermission> permissions) {
    configured().product = std::move(product);
    configured().permissions = std::move(permissions);
}

void QMWizardConfiguration::setPrior(std::set<std::string> granted, std::string reason) {
    configured().priorGranted = std::move(granted);
    configured().priorRecordReason = std::move(reason);
}



void QMWizardConfiguration::setBrand(QMWizardBrand brand) { configured().brand = std::move(brand); }

// Restores the default product and clears the steps and hooks. Persisted skipped ids, relaunch
// flags, settle seconds and build folders are left as they are.
void QMWizardConfiguration::resetConfiguration() {
    configured() = Configured{};
    steps().clear();
    priorRecordWriter.reset();
    freshProcessGrants.reset();
    restartThisProcess.reset();
    onDecision.reset();
}

// Read-modify-write of the stored set. Marking an id that is already skipped still rewrites both
// the set and the permission record.
void QMWizardConfiguration::markSkipped(const std::string& id) {
    auto skipped = skippedIDs();
    skipped.insert(id);
    storeSkipped(skipped);
    QMPermissionState::write(configuredPermissions(), skipped);
}

void QMWizardConfiguration::clearSkipped(const std::string& id) {
    auto skipped = skippedIDs();
    skipped.erase(id);
    storeSkipped(skipped);
    QMPermissionState::write(configuredPermissions(), skipped);
}

void QMWizardConfiguration::skipOutstanding(const std::map<std::string, bool>& granted) {
    // A copy: markSkipped writes the record, which reads every probe, and must not see the list change.
    const auto permissions = configuredPermissions();
    for (const auto& p : permissions) {
        const auto it = granted.find(p.id);
        // A permission missing from `granted` is probed live, and one without a probe counts as
        // not held, so it gets skipped.
        const bool held = it != granted.end() ? it->second : (p.probe ? p.probe() : false);
        if (!held) markSkipped(p.id);
    }
}

void QMWizardConfiguration::recordStateChanged() { QMPermissionState::write(configuredPermissions(), skippedIDs()); }

// A required permission with no probe counts as not held, so while it is configured this always
// returns false.
bool QMWizardConfiguration::allGranted() {
    // Optional permissions are read too (the reading comes first), but never block.
    for (const auto& p : configuredPermissions())
        if (!(p.probe ? p.probe() : false) && !p.isOptional) return false;
    return true;
}


// Order is log line, then hook, then file. Every configured probe runs on each call to build the
// readings written with the line.
void QMWizardConfiguration::emitDecision(const std::string& text) {
    platform::Log::line("QMPermissionWizard: " + text);
    if (onDecision && *onDecision) (*onDecision)(text);
    std::map<std::string, bool> readings;
    for (const auto& p : configuredPermissions()) readings[p.id] = p.probe ? p.probe() : false;  // a later duplicate wins
    QMDecisionFile::append(text, readings);
}

const std::vector<std::string>& QMWizardConfiguration::questionFlags() {
    static const std::vector<std::string> flags = {"--permission-lint", "--permission-check", "--permission-windowshot",
                                                   "--permission-repair-legacy"};
    return flags;
}

bool QMWizardConfiguration::isCLIQuestion() { return isCLIQuestion(platform::ProcessInfo::arguments()); }

// Any argument, `argv[0]` included, must equal a flag exactly; "--permission-check=x" does not
// count.
bool QMWizardConfiguration::isCLIQuestion(const std::vector<std::string>& arguments) {
    const auto& flags = questionFlags();
    return std::any_of(arguments.begin(), arguments.end(),
                       [&](const std::string& a) { return std::find(flags.begin(), flags.end(), a) != flags.end(); });
}

bool QMWizardConfiguration::isToolRun() {
    return isToolRun(platform::ProcessInfo::arguments(), platform::Bundle::bundlePath());
}

// Starting at index 1 skips the program path. Any later argument beginning "--" makes a tool run,
// question flags included. "/tmp/.build/App.app" is a tool run by its folder alone.
bool QMWizardConfiguration::isToolRun(const std::vector<std::string>& arguments, const std::string& bundlePath) {
    for (size_t i = 1; i < arguments.size(); ++i)
        if (startsWith(arguments[i], "--")) return true;
    return std::any_of(toolRunBuildFolders.begin(), toolRunBuildFolders.end(),
                       [&](const std::string& marker) { return bundlePath.find(marker) != std::string::npos; });
}

bool QMWizardConfiguration::launchedAsApp(const std::string& bundlePath, pid_t parentPID,
                                       const std::map<std::string, std::string>& environment) {
    // The override needs the value to be exactly "1"; any other value falls through to the launch
    // checks.
    if (auto it = environment.find("QM_WIZARD_ANY_LAUNCH"); it != environment.end() && it->second == "1") return true;
    // Otherwise the parent must be pid 1 and the bundle path must end in ".app".
    return parentPID == 1 && endsWith(bundlePath, ".app");
}

std::string QMWizardConfiguration::skippedKey() { return "QMPermissionWizard.skipped." + product().slug; }

void QMWizardConfiguration::storeSkipped(const std::set<std::string>& ids) { QMStoredStringSet::write(skippedKey(), ids); }

std::set<std::string> QMWizardConfiguration::skippedIDs() { return QMStoredStringSet::read(skippedKey()); }

// First permission whose settings URL equals `pane` exactly; later duplicates are never returned.
std::optional<std::string> QMWizardConfiguration::permissionID(const std::string& pane) {
    for (const auto& p : configuredPermissions())
        if (p.settingsURL == pane) return p.id;
    return std::nullopt;
}

// Titles follow the configured order, not the set's sorted order, and ids with no configured
// permission are dropped.
std::vector<std::string> QMWizardConfiguration::permissionTitles(const std::set<std::string>& ids) {
    std::vector<std::string> out;
    for (const auto& p : configuredPermissions())
        if (ids.count(p.id)) out.push_back(p.title);
    return out;
}

// True only when something is outstanding and every outstanding id was granted before. Outstanding
// {a, b} with {a} granted earlier gives false; nothing outstanding gives false.
bool QMWizardConfiguration::shouldSettleBeforePresenting(const std::vector<std::string>& outstandingIDs,
                                                      const std::set<std::string>& previouslyGranted) {
    if (outstandingIDs.empty()) return false;
    return std::all_of(outstandingIDs.begin(), outstandingIDs.end(),
                       [&](const std::string& id) { return previouslyGranted.count(id) > 0; });
}

double QMWizardConfiguration::settleWindow(double uptime) {
    // At uptime 120, which is under 600, the window is max(180, 60) = 180; at uptime 900 it is 60.
    if (uptime < loginUptimeSeconds) return std::max(loginSettleSeconds, regrantSettleSeconds);
    return regrantSettleSeconds;
}

double QMWizardConfiguration::settleWindow(std::optional<double> sinceLogin, double uptime) {
    // An unknown login age counts as 0, so the login window always applies then. Login age 3000
    // with uptime 200 uses 200 and gives 180.
    return settleWindow(std::min(sinceLogin.value_or(0), uptime));
}

// Rechecks every 0.5 s during the first 15 s, then every 5 s.
double QMWizardConfiguration::settleRecheckDelay(double elapsed) { return elapsed < 15 ? 0.5 : 5; }

QMWizardConfiguration::Presentation QMWizardConfiguration::presentation(bool activate) {
    return activate ? Presentation::activate : Presentation::frontWithoutFocus;
}

QMWizardConfiguration::LaunchPresentation QMWizardConfiguration::launchPresentation(bool isActive, bool midSetupRelaunch) {
    // Shows at once when the app is active or this is a relaunch in the middle of setup; otherwise
    // waits until the app is brought forward.
    return isActive || midSetupRelaunch ? LaunchPresentation::now : LaunchPresentation::whenBroughtForward;
}

const std::vector<QMChecklistStep>& QMWizardConfiguration::checklistSteps() { return steps(); }
void QMWizardConfiguration::setChecklistSteps(std::vector<QMChecklistStep> newSteps) { steps() = std::move(newSteps); }

bool QMWizardConfiguration::checklistNeedsOwnScreen(const std::string& openURL, bool requiresManualDrag) {
    // A manual drag or a drag-capable pane never gets its own screen. Otherwise only URLs
    // containing `switchOnlyPaneID` do.
    if (requiresManualDrag) return false;
    if (QMDragCapableLists::dragCapablePanes().count(openURL)) return false;
    return openURL.find(switchOnlyPaneID) != std::string::npos;
}

// The key has no product slug, so products sharing this store share each permission's flag.
std::string QMWizardConfiguration::relaunchTriedKey(const std::string& id) { return "QMPermWizard.relaunchTried." + id; }
bool QMWizardConfiguration::relaunchAttempted(const std::string& id) {
    return qmStore().boolean(relaunchTriedKey(id)).value_or(false);
}
void QMWizardConfiguration::markRelaunchAttempted(const std::string& id) { qmStore().setBool(relaunchTriedKey(id), true); }
void QMWizardConfiguration::clearRelaunchAttempted(const std::string& id) { qmStore().remove(relaunchTriedKey(id)); }

// Relaunches only when a denial was seen before, is not seen now, the probe still fails, and no
// relaunch was tried for this id. `markRelaunchAttempted` caps this at one try until
// `clearRelaunchAttempted`.
bool QMWizardConfiguration::shouldAutoRelaunch(bool sawDeny, bool denyNow, bool probeOK, bool alreadyTried) {
    return sawDeny && !denyNow && !probeOK && !alreadyTried;
}

}  // namespace murmelo
