#include "permissions/QMPermissionWizard.h"

#include "core/CaptureDefaults.h"
#include "permissions/QMDecisionFile.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/ProcessInfo.h"

#include <algorithm>

namespace murmelo {

platform::Defaults& qmStore() { return captureDefaults(); }

namespace {
struct Configured {
    QMWizardProduct product{"App", "app"};
    std::vector<QMPermission> permissions;
    std::set<std::string> priorGranted;
    std::string priorRecordReason;
};
Configured& configured() {
    static Configured c;
    return c;
}
bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

std::optional<QMPermissionWizard::FreshGrants> QMPermissionWizard::freshProcessGrants;
std::optional<std::function<void()>> QMPermissionWizard::restartThisProcess;
std::optional<std::function<void(const std::string&)>> QMPermissionWizard::onDecision;
double QMPermissionWizard::regrantSettleSeconds = 60;
double QMPermissionWizard::loginSettleSeconds = 180;
double QMPermissionWizard::loginUptimeSeconds = 600;
std::vector<std::string> QMPermissionWizard::toolRunBuildFolders = {"/build.noindex/", "/.build/", "/DerivedData/",
                                                                    "/build/", "/dist/"};

const QMWizardProduct& QMPermissionWizard::product() { return configured().product; }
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
    freshProcessGrants.reset();
    restartThisProcess.reset();
    onDecision.reset();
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

std::set<std::string> QMPermissionWizard::skippedIDs() {
    // The Mac's string-array read: anything but an array made only of texts reads as nothing.
    std::set<std::string> out;
    const auto array = qmStore().array(skippedKey());
    if (!array || !array->is_array()) return out;
    for (const auto& item : *array) {
        if (!item.is_string()) return {};
        out.insert(item.get<std::string>());
    }
    return out;
}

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

double QMPermissionWizard::settleRecheckDelay(double elapsed) { return elapsed < 15 ? 0.5 : 5; }

QMPermissionWizard::Presentation QMPermissionWizard::presentation(bool activate) {
    return activate ? Presentation::activate : Presentation::frontWithoutFocus;
}

QMPermissionWizard::LaunchPresentation QMPermissionWizard::launchPresentation(bool isActive, bool midSetupRelaunch) {
    return isActive || midSetupRelaunch ? LaunchPresentation::now : LaunchPresentation::whenBroughtForward;
}

}  // namespace murmelo
