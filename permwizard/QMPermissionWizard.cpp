// The wizard's configuration: the model's configured state set from the app's product, brand and
// permissions, the prior record read, the installed launch marked, the record written when asked, and
// the hand-offs connected: the model's loss notice and the screens' requests reach this controller.
#include "permwizard/QMPermissionWizard.h"

#include "permissions/QMActHook.h"
#include "permscreens/QMDragCompanion.h"
#include "permscreens/QMWizardHost.h"
#include "permwizard/QMRestartBookkeeping.h"
#include "platform/AppWindow.h"
#include "permissions/QMForcedWindowSwitch.h"
#include "permissions/QMLossNotice.h"
#include "permissions/QMPermissionSpecLint.h"
#include "permissions/QMPermissionState.h"
#include "permissions/QMSurvivalCore.h"
#include "permissions/QMSystemSettingsRefresh.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/MacFiles.h"
#include "platform/Paths.h"
#include "platform/ProcessInfo.h"
#include "platform/RunningApplication.h"

#include <iostream>

namespace murmelo {

namespace {
// The act-request poll of test Macs starts here, at both ends of configure.
void startActHook() { QMActHook::startIfTestMac(); }
}  // namespace

double QMPermissionWizard::contentHeight = 700;
bool QMPermissionWizard::quietMode = false;
platform::AppWindow* QMPermissionWizard::window = nullptr;
std::optional<platform::NotificationCenter::Token> QMPermissionWizard::closeObserver;
std::optional<platform::NotificationCenter::Token> QMPermissionWizard::broughtForwardToken;
std::optional<std::string> QMPermissionWizard::lastPauseLine;

void QMPermissionWizard::connectScreens() {
    QMWizardHost::relaunchApp = [](bool background) { return relaunchApp(background); };
    QMWizardHost::restartOrPresent = [](const std::vector<std::string>& ids, const FreshAnswer& fresh,
                                        bool presentOtherwise) { return restartOrPresent(ids, fresh, presentOtherwise); };
    QMWizardHost::restartBlocked = [](const std::string& id) {
        return RestartSurvival::blocked(RestartSurvival::failures(), platform::Clock::now()).count(id) > 0;
    };
    QMWizardHost::screenRect = [](const platform::Rect& viewRect) { return screenRect(viewRect); };
    QMWizardHost::fitWindow = [](bool checklist) { fitWindow(checklist); };
    QMWizardHost::stepAsideForSettings = [](int tries) { stepAsideForSettings(tries); };
    QMWizardHost::snapshot = [](const platform::Rect& viewRect) { return snapshot(viewRect); };
    QMWizardHost::bringForward = [] {
        if (window && platform::AppWindows::exists(window)) window->makeKeyAndOrderFront();
    };
}

void QMPermissionWizard::connectModel() {
    if (!QMLossNotice::presentWizard) QMLossNotice::presentWizard = [](bool activate) { present(activate); };
}

void QMPermissionWizard::resetConfiguration() {
    QMWizardConfiguration::resetConfiguration();
    contentHeight = 700;
    quietMode = false;
    window = nullptr;
    closeObserver.reset();
    broughtForwardToken.reset();
    lastPauseLine.reset();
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
    setConfigured(std::move(product), std::move(routed));
    setBrand(std::move(brand));
    connectModel();
    connectScreens();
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

void QMPermissionWizard::windowDidClose() {
    QMDragCompanion::shared().hide();
    if (!window && !closeObserver) return;
    QMPermissionState::write(configuredPermissions(), skippedIDs());
    if (closeObserver) platform::NotificationCenter::defaultCenter().removeObserver(*closeObserver);
    closeObserver.reset();
    window = nullptr;
}

}  // namespace murmelo
