#pragma once
// What the permission model knows of the wizard that walks the person through it: the configured
// product, brand and permissions with their lookups, the prior record's reading, the skipped set,
// what kind of process this is, the settle times after an update or a login, how the window comes
// up, and the one shared ask every system permission dialog goes through. The wizard's controller
// (`QMPermissionWizard`) builds on this class and configures it; everything here runs on the main
// thread and is static.
#include "core/QMWizardBrand.h"
#include "permissions/QMChecklistStep.h"
#include "permissions/QMPermission.h"
#include "permissions/QMWizardProduct.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {
class Defaults;
}

namespace murmelo {

// The permission kit's one defaults store: the capture suite when it opens, else the standard defaults.
platform::Defaults& qmStore();

class QMWizardConfiguration {
public:
    // ---- configured state (before configure: product "App" / "app", no brand, nothing configured) ----
    static const QMWizardProduct& product();
    // The brand the drag companion and the renders draw with; none before configure.
    static const std::optional<QMWizardBrand>& brand();
    // The permissions in catalogue order, each probe answering through the test-Mac switch.
    static const std::vector<QMPermission>& configuredPermissions();
    static const std::set<std::string>& priorGranted();
    static const std::string& priorRecordReason();
    // The bundle identifier of another identity that wrote the existing record.
    static std::optional<std::string> priorRecordWriter;
    // Asks a fresh copy of the app which permissions it holds (absent: no answer).
    using FreshGrants = std::function<std::optional<std::map<std::string, bool>>()>;
    static std::optional<FreshGrants> freshProcessGrants;
    // One fresh copy's answer: each permission it holds, or absent when it gave none.
    using FreshAnswer = std::optional<std::map<std::string, bool>>;
    // Ends this process after starting a successor; true when the successor started and the process
    // is about to quit (absent: no quiet restart can happen).
    static std::optional<std::function<bool()>> restartThisProcess;
    static std::optional<std::function<void(const std::string&)>> onDecision;

    // Keeps the product and the permission list in the given order; configure stores through it.
    static void setConfigured(QMWizardProduct product, std::vector<QMPermission> permissions);
    static void setBrand(QMWizardBrand brand);
    static void setPrior(std::set<std::string> granted, std::string reason);
    // Back to the state before configure (tests).
    static void resetConfiguration();

    // ---- skips and the record ----
    // Each writes the record with the configured permissions and the stored skipped set.
    static void markSkipped(const std::string& id);
    static void clearSkipped(const std::string& id);  // written even when the id was not skipped
    // Skips every configured permission reading off: its value in `granted`, else its probe.
    static void skipOutstanding(const std::map<std::string, bool>& granted);
    static void recordStateChanged();
    // Every required permission reads granted (probes in order, stopping at the first that reads off).
    static bool allGranted();

    // ---- the checklist's extra steps ----
    // Extra checklist rows beside the permissions (this app configures none), replaced whole.
    static const std::vector<QMChecklistStep>& checklistSteps();
    static void setChecklistSteps(std::vector<QMChecklistStep> steps);
    // The System Settings pane where the person only flips a switch (login items and extensions).
    static constexpr const char* switchOnlyPaneID = "com.apple.LoginItems-Settings.extension";
    // A row handled on the permission's own screen rather than in the checklist: never for a manual
    // drag nor a drag-capable list; otherwise exactly the switch-only pane.
    static bool checklistNeedsOwnScreen(const std::string& openURL, bool requiresManualDrag);

    // ---- relaunch marks ----
    // Whether a relaunch for the permission was already tried (in qmStore, "QMPermWizard.relaunchTried." + id).
    static std::string relaunchTriedKey(const std::string& id);
    static bool relaunchAttempted(const std::string& id);
    static void markRelaunchAttempted(const std::string& id);
    static void clearRelaunchAttempted(const std::string& id);
    // A listen-event deny seen earlier has cleared, the permission still reads off, and no relaunch
    // was tried yet.
    static bool shouldAutoRelaunch(bool sawDeny, bool denyNow, bool probeOK, bool alreadyTried);

    // ---- decisions ----
    // One plain sentence per decision: to the console behind "QMPermissionWizard: ", to `onDecision`,
    // then with each configured permission's reading (read once each, in order) to the decision log.
    static void emitDecision(const std::string& text);

    // ---- settings ----
    static double regrantSettleSeconds;  // 60
    static double loginSettleSeconds;    // 180
    static double loginUptimeSeconds;    // 600
    static std::vector<std::string> toolRunBuildFolders;

    // The wizard's own command-line questions.
    static const std::vector<std::string>& questionFlags();

    // ---- process kinds ----
    // An argument, the first included, is one of the wizard's question flags.
    static bool isCLIQuestion();
    static bool isCLIQuestion(const std::vector<std::string>& arguments);
    // No system permission dialog is ever shown: an argument after the first begins with "--", or
    // the bundle sits inside a build folder.
    static bool isToolRun();
    static bool isToolRun(const std::vector<std::string>& arguments, const std::string& bundlePath);
    // The system launched the app ("QM_WIZARD_ANY_LAUNCH" = "1" counts any launch).
    static bool launchedAsApp(const std::string& bundlePath, pid_t parentPID,
                              const std::map<std::string, std::string>& environment);

    // ---- lookups ----
    static std::string skippedKey();
    static std::set<std::string> skippedIDs();
    static std::optional<std::string> permissionID(const std::string& pane);
    static std::vector<std::string> permissionTitles(const std::set<std::string>& ids);

    // ---- the shared ask ----
    // Every system permission dialog of the kit goes through here. `silent` reads the permission
    // without a dialog, `prompt` shows the system's dialog. In a tool run only the decision
    // "tool run: no dialog for <pane> (read on|off silently)" is emitted. When a fresh copy of the app
    // can be asked about a configured permission that reads off, the dialog waits for its answer: it
    // lacks the grant too, the dialog; it holds it, `restartForUnseen` (or, when that declines, the
    // pane in System Settings). Otherwise the dialog shows only when the reading is off.
    static void askOnlyWhenMissing(const std::string& pane, std::function<bool()> silent, std::function<void()> prompt,
                                   bool toolRun);
    // Asks a fresh copy of the app (on a background task) whether it holds the permission of `pane`;
    // `completion` always runs later on the main loop, with absent when nothing could answer.
    static void askFresh(const std::string& pane, std::function<void(std::optional<bool>)> completion);
    // Both fresh-copy hooks are set and the pane belongs to a configured permission.
    static bool canAskFresh(const std::string& pane);
    // Restarts the app quietly for a grant this process cannot see; true when a restart was started.
    // Replaceable: the quiet-restart controller sets it; until then it declines, so the pane opens.
    static std::function<bool(const std::string& pane)> restartForUnseen;
    // "Not in the list? Click + under it and choose <picker path>." for lists the app is added to by
    // hand; none for the others.
    static std::optional<std::string> plusLine(const QMPermission& permission, const std::string& bundlePath);
    // Where the file picker finds the bundle: "Applications > Name", "Applications in your home folder >
    // Name", or "<folder name> > Name".
    static std::string pickerPath(const std::string& bundlePath, const std::string& home);

    // ---- settle ----
    static bool shouldSettleBeforePresenting(const std::vector<std::string>& outstandingIDs,
                                             const std::set<std::string>& previouslyGranted);
    static double settleWindow(double uptime);
    // The same rule for the smaller of the login age and the uptime; an unknown login age counts as 0,
    // so the login window applies.
    static double settleWindow(std::optional<double> sinceLogin, double uptime);
    static double settleRecheckDelay(double elapsed);

    // ---- presentation ----
    enum class Presentation { activate, frontWithoutFocus };
    enum class LaunchPresentation { now, whenBroughtForward };
    static Presentation presentation(bool activate);
    static LaunchPresentation launchPresentation(bool isActive, bool midSetupRelaunch);

protected:
    static void storeSkipped(const std::set<std::string>& ids);
};

}  // namespace murmelo
