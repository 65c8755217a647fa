/*
 * Defines the launch's hook slots and the permission check shared by those who need it. Every slot
 * starts empty except `automationEnsureKey`, so a caller must test a slot before calling it, as
 * the menu code does: calling an empty std::function throws std::bad_function_call. The permission
 * check defers to the wizard once the wizard has a configured list, and falls back to three fixed
 * privacy services before then.
 */
#include "app/LaunchNeighbours.h"

#include "app/Automation.h"

#include "permwizard/QMPermissionWizard.h"

#include "platform/Privacy.h"

namespace murmelo {

// `installFeedbackStart` fills this slot and `feedbackReporterActivate`.
std::function<void(const std::optional<std::string>&)> LaunchNeighbours::feedbackStart;
std::function<void()> LaunchNeighbours::feedbackReporterActivate;
std::function<void(std::function<std::vector<std::string>()>, LaunchNeighbours::RehearFormat, std::function<bool()>)>
    LaunchNeighbours::rehearHooks;
std::function<void()> LaunchNeighbours::retryPendingForget;
std::function<void()> LaunchNeighbours::permissionSetupConfigure;
std::function<void()> LaunchNeighbours::updaterStart;
std::function<void()> LaunchNeighbours::installPendingUpdate;
// The key file exists for other programs from the first launch on; its answer is not used here.
std::function<void()> LaunchNeighbours::automationEnsureKey = [] { Automation::ensureKey(); };
std::function<void(std::function<void(const std::string&, const std::string&)>)> LaunchNeighbours::transformHotkeys;
std::function<void()> LaunchNeighbours::transformHotkeysStop;
std::function<void()> LaunchNeighbours::nameCheckStart;
std::function<bool()> LaunchNeighbours::zidorStoreExists;
std::function<void(std::function<void(ZidorPassOutcome)>)> LaunchNeighbours::zidorPass;
std::function<void(const ZidorCheckReport&)> LaunchNeighbours::zidorRecord;
std::function<bool()> LaunchNeighbours::pelloraLibraryExists;
std::function<std::optional<std::vector<PelloraSnippet>>()> LaunchNeighbours::pelloraRead;
std::function<void()> LaunchNeighbours::accountSyncSoon;
std::function<void()> LaunchNeighbours::accountSyncRun;
std::function<void()> LaunchNeighbours::aiPlansRefresh;
std::function<void()> LaunchNeighbours::typeAssistMigrate;
std::function<void()> LaunchNeighbours::improveServiceInstall;
std::function<void()> LaunchNeighbours::improveHotkeyStart;
std::function<void()> LaunchNeighbours::typeAssistStart;
std::function<void()> LaunchNeighbours::orbStart;
std::function<void(const std::string&, const std::string&, const std::string&, std::function<void()>)>
    LaunchNeighbours::orbNotice;
std::function<void()> LaunchNeighbours::reconnectConfigure;
std::function<bool()> LaunchNeighbours::reconnectPresentIfMoved;
std::function<void(double)> LaunchNeighbours::permissionWizardPresentIfNeeded;
std::function<bool()> LaunchNeighbours::meetingRunning;
std::function<void(const std::string&)> LaunchNeighbours::mainWindowShow;
std::function<bool()> LaunchNeighbours::mainWindowKeyAndNotEditing;
std::function<void(bool)> LaunchNeighbours::styleCleanupTab;
std::function<std::optional<std::string>()> LaunchNeighbours::signedInToken;
std::function<void(const std::string&)> LaunchNeighbours::onPendingUpdate;

// Example: before the wizard is configured, with microphone and accessibility granted but input
// monitoring in any other state, the answer is false.
bool LaunchNeighbours::allGranted() {
    // Once the wizard holds the app's list, its rule decides (optional permissions never block);
    // before that, the three services every dictation needs.
    if (!QMPermissionWizard::configuredPermissions().empty()) return QMPermissionWizard::allGranted();
    using platform::Privacy::State;
    // Any state other than granted counts as missing, and the loop stops at the first such
    // service.
    for (const char* service : {platform::Privacy::microphone, platform::Privacy::accessibility,
                                platform::Privacy::inputMonitoring})
        if (platform::Privacy::state(service) != State::granted) return false;
    return true;
}

}  // namespace murmelo
