#include "permissions/QMPermissionWizard.h"
#include "permissions/QMStoredStringSet.h"
#include "permissions/QMSystemSettingsRefresh.h"

#include "core/CaptureDefaults.h"
#include "permissions/QMActHook.h"
#include "permissions/QMDecisionFile.h"
#include "permissions/QMForcedWindowSwitch.h"
#include "permissions/QMPermissionSpecLint.h"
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

platform::Defaults& qmStore() { return captureDefaults(); }

namespace {
struct Configured {
    QMWizardProduct product{"App", "app"};
    std::optional<QMWizardBrand> brand;
    std::vector<QMPermission> permissions;
    std::set<std::string> priorGranted;
    std::string priorRecordReason;
};
Configured& configured() {
    static Configured c;
    return c;
}
bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
// The act-request poll of test Macs starts here, at both ends of configure.
void startActHook() { QMActHook::startIfTestMac(); }
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

std::optional<QMPermissionWizard::FreshGrants> QMPermissionWizard::freshProcessGrants;
double QMPermissionWizard::contentHeight = 700;
bool QMPermissionWizard::quietMode = false;
std::optional<std::string> QMPermissionWizard::priorRecordWriter;
platform::AppWindow* QMPermissionWizard::window = nullptr;
std::optional<platform::NotificationCenter::Token> QMPermissionWizard::closeObserver;
std::optional<platform::NotificationCenter::Token> QMPermissionWizard::broughtForwardToken;
std::optional<std::string> QMPermissionWizard::lastPauseLine;
std::optional<std::function<bool()>> QMPermissionWizard::restartThisProcess;
std::optional<std::function<void(const std::string&)>> QMPermissionWizard::onDecision;
double QMPermissionWizard::regrantSettleSeconds = 60;
double QMPermissionWizard::loginSettleSeconds = 180;
double QMPermissionWizard::loginUptimeSeconds = 600;
std::vector<std::string> QMPermissionWizard::toolRunBuildFolders = {"/build.noindex/", "/.build/", "/DerivedData/",
                                                                    "/build/", "/dist/"};

const QMWizardProduct& QMPermissionWizard::product() { return configured().product; }
const std::optional<QMWizardBrand>& QMPermissionWizard::brand() { return configured().brand; }
const std::vector<QMPermission>& QMPermissionWizard::configuredPermissions() { return configured().permissions; }
const std::set<std::string>& QMPermissionWizard::priorGranted() { return configured().priorGranted; }
const std::string& QMPermissionWizard::priorRecordReason() { return configured().priorRecordReason; }

void QMPermissionWizard::setConfigured(QMWizardProduct product, std::vector<QMPermission> permissions) {
    configured().product = std::move(product);
    configured().permissions = std::move(permissions);
}

void QMPermissionWizard::setPrior(std::set<std::string> granted, std::string reason) {
    configured().priorGranted = std::move(granted);
    configured().priorRecordReason = std::move(reason);
}

void QMPermissionWizard::resetConfiguration() {
    configured() = Configured{};
    contentHeight = 700;
    quietMode = false;
    priorRecordWriter.reset();
    window = nullptr;
    closeObserver.reset();
    broughtForwardToken.reset();
    lastPauseLine.reset();
    freshProcessGrants.reset();
    restartThisProcess.reset();
    onDecision.reset();
    setChecklistSteps({});
}

void QMPermissionWizard::configure(QMWizardProduct product, QMWizardBrand brand, std::vector<QMPermission> permissions,
                                   bool writeState) {
    // 1-2: every reading answers through the test-Mac switch; the copies carry the texts as the
    // running system names its lists.
    std::vector<QMPermission> routed;
    routed.reserve(permissions.size());
    for (const auto& p : permissions) {
        auto own = p.probe;
        const std::string id = p.id;
        routed.push_back(p.replacingProbe([own, id] { return QMForcedWindowSwitch::reading(own ? own() : false, id); }));
    }
    configured().product = std::move(product);
    configured().brand = std::move(brand);
    configured().permissions = std::move(routed);
    // 3: findings are shown, never obeyed.
    if (const auto findings = QMPermissionSpecLint::check(permissions); !findings.empty()) {
        std::string text = "PermissionWizard spec findings:\n";
        for (size_t i = 0; i < findings.size(); ++i)
            text += (i ? "\n" : "") + std::string("  ") + findings[i].description();
        text += "\n";
        std::cerr << text << std::flush;
        std::cerr.clear();  // a failed write is ignored
    }
    // 4-6: the record an earlier launch left.
    const bool launchedBefore = qmStore().boolean(QMPermissionState::launchedBeforeKey()).value_or(false);
    const std::optional<std::string> recordData = platform::Files::read(QMPermissionState::fileURL());
    std::vector<std::string> declared;
    for (const auto& p : permissions) declared.push_back(p.id);
    std::optional<std::vector<std::string>> mirror;
    if (const auto array = qmStore().array(QMPermissionState::heldOnceMirrorKey()); array && array->is_array()) {
        std::vector<std::string> ids;
        bool allText = true;
        for (const auto& item : *array) {
            if (!item.is_string()) {
                allText = false;
                break;
            }
            ids.push_back(item.get<std::string>());
        }
        if (allText) mirror = std::move(ids);  // the Mac's string-array read: a mixed array is absent
    }
    const auto prior = QMSurvivalCore::prior(recordData, platform::Bundle::info("CFBundleIdentifier"),
                                             QMPermissionState::ownTeamID(), launchedBefore, declared, mirror);
    setPrior(prior.decision, prior.reason);
    QMPermissionState::storedHeldOnce() = prior.stored;
    // 7: the installed copy marks its launch; nothing ever sets it back.
    const bool question = isCLIQuestion();
    if (!question) {
        const std::string bundlePath = platform::Bundle::bundlePath();
        if (QMSurvivalCore::writerKind(bundlePath, platform::MacFiles::resolvingLinks(bundlePath),
                                       platform::ProcessInfo::arguments(),
                                       platform::Paths::home()) == QMSurvivalCore::WriterKind::installed)
            qmStore().setBool(QMPermissionState::launchedBeforeKey(), true);
    }
    // 8
    priorRecordWriter = QMPermissionState::recordWrittenByOtherIdentity();
    // 9
    if (!writeState) {
        startActHook();
        return;
    }
    // 10: the identity change dates System Settings' staleness from this launch.
    if (priorRecordWriter && !question) {
        const double at = platform::RunningApplication::current().launchDate.value_or(platform::Clock::now());
        QMSystemSettingsRefresh::recordIdentityChange(QMPermissionWizard::product().slug, at);
    }
    // 11: the record carries the permissions' own readings, never the routed ones.
    if (!question) QMPermissionState::write(permissions, skippedIDs());
    // 12
    startActHook();
}

void QMPermissionWizard::markSkipped(const std::string& id) {
    auto skipped = skippedIDs();
    skipped.insert(id);
    storeSkipped(skipped);
    QMPermissionState::write(configuredPermissions(), skipped);
}

void QMPermissionWizard::clearSkipped(const std::string& id) {
    auto skipped = skippedIDs();
    skipped.erase(id);
    storeSkipped(skipped);
    QMPermissionState::write(configuredPermissions(), skipped);
}

void QMPermissionWizard::skipOutstanding(const std::map<std::string, bool>& granted) {
    // A copy: markSkipped writes the record, which reads every probe, and must not see the list change.
    const auto permissions = configuredPermissions();
    for (const auto& p : permissions) {
        const auto it = granted.find(p.id);
        const bool held = it != granted.end() ? it->second : (p.probe ? p.probe() : false);
        if (!held) markSkipped(p.id);
    }
}

void QMPermissionWizard::recordStateChanged() { QMPermissionState::write(configuredPermissions(), skippedIDs()); }

bool QMPermissionWizard::allGranted() {
    // Optional permissions are read too (the reading comes first), but never block.
    for (const auto& p : configuredPermissions())
        if (!(p.probe ? p.probe() : false) && !p.isOptional) return false;
    return true;
}

void QMPermissionWizard::windowDidClose() {
    QMDragCompanion::shared().hide();
    if (!window && !closeObserver) return;
    QMPermissionState::write(configuredPermissions(), skippedIDs());
    if (closeObserver) platform::NotificationCenter::defaultCenter().removeObserver(*closeObserver);
    closeObserver.reset();
    window = nullptr;
}

void QMPermissionWizard::emitDecision(const std::string& text) {
    platform::Log::line("QMPermissionWizard: " + text);
    if (onDecision && *onDecision) (*onDecision)(text);
    std::map<std::string, bool> readings;
    for (const auto& p : configuredPermissions()) readings[p.id] = p.probe ? p.probe() : false;  // a later duplicate wins
    QMDecisionFile::append(text, readings);
}

const std::vector<std::string>& QMPermissionWizard::questionFlags() {
    static const std::vector<std::string> flags = {"--permission-lint", "--permission-check", "--permission-windowshot",
                                                   "--permission-repair-legacy"};
    return flags;
}

bool QMPermissionWizard::isCLIQuestion() { return isCLIQuestion(platform::ProcessInfo::arguments()); }

bool QMPermissionWizard::isCLIQuestion(const std::vector<std::string>& arguments) {
    const auto& flags = questionFlags();
    return std::any_of(arguments.begin(), arguments.end(),
                       [&](const std::string& a) { return std::find(flags.begin(), flags.end(), a) != flags.end(); });
}

bool QMPermissionWizard::isToolRun() {
    return isToolRun(platform::ProcessInfo::arguments(), platform::Bundle::bundlePath());
}

bool QMPermissionWizard::isToolRun(const std::vector<std::string>& arguments, const std::string& bundlePath) {
    for (size_t i = 1; i < arguments.size(); ++i)
        if (startsWith(arguments[i], "--")) return true;
    return std::any_of(toolRunBuildFolders.begin(), toolRunBuildFolders.end(),
                       [&](const std::string& marker) { return bundlePath.find(marker) != std::string::npos; });
}

bool QMPermissionWizard::launchedAsApp(const std::string& bundlePath, pid_t parentPID,
                                       const std::map<std::string, std::string>& environment) {
    if (auto it = environment.find("QM_WIZARD_ANY_LAUNCH"); it != environment.end() && it->second == "1") return true;
    return parentPID == 1 && endsWith(bundlePath, ".app");
}

std::string QMPermissionWizard::skippedKey() { return "QMPermissionWizard.skipped." + product().slug; }

void QMPermissionWizard::storeSkipped(const std::set<std::string>& ids) { QMStoredStringSet::write(skippedKey(), ids); }

std::set<std::string> QMPermissionWizard::skippedIDs() { return QMStoredStringSet::read(skippedKey()); }

std::optional<std::string> QMPermissionWizard::permissionID(const std::string& pane) {
    for (const auto& p : configuredPermissions())
        if (p.settingsURL == pane) return p.id;
    return std::nullopt;
}

std::vector<std::string> QMPermissionWizard::permissionTitles(const std::set<std::string>& ids) {
    std::vector<std::string> out;
    for (const auto& p : configuredPermissions())
        if (ids.count(p.id)) out.push_back(p.title);
    return out;
}

bool QMPermissionWizard::shouldSettleBeforePresenting(const std::vector<std::string>& outstandingIDs,
                                                      const std::set<std::string>& previouslyGranted) {
    if (outstandingIDs.empty()) return false;
    return std::all_of(outstandingIDs.begin(), outstandingIDs.end(),
                       [&](const std::string& id) { return previouslyGranted.count(id) > 0; });
}

double QMPermissionWizard::settleWindow(double uptime) {
    if (uptime < loginUptimeSeconds) return std::max(loginSettleSeconds, regrantSettleSeconds);
    return regrantSettleSeconds;
}

double QMPermissionWizard::settleWindow(std::optional<double> sinceLogin, double uptime) {
    return settleWindow(std::min(sinceLogin.value_or(0), uptime));
}

double QMPermissionWizard::settleRecheckDelay(double elapsed) { return elapsed < 15 ? 0.5 : 5; }

QMPermissionWizard::Presentation QMPermissionWizard::presentation(bool activate) {
    return activate ? Presentation::activate : Presentation::frontWithoutFocus;
}

QMPermissionWizard::LaunchPresentation QMPermissionWizard::launchPresentation(bool isActive, bool midSetupRelaunch) {
    return isActive || midSetupRelaunch ? LaunchPresentation::now : LaunchPresentation::whenBroughtForward;
}

}  // namespace murmelo
