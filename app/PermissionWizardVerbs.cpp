/*
 * Runs the permission wizard's command-line verbs. Each verb first calls wire(), which sets the
 * stale-grant hooks, gives the drag helper the remote-desktop viewer IDs and installs the wizard's
 * process-exit hook. It then configures the wizard without writing its record, if a configuration
 * is set, and returns the status of the wizard's own command.
 */
#include "app/PermissionWizardVerbs.h"

#include "app/StaleGrantWiring.h"
#include "core/Stats.h"
#include "input/RemoteSeat.h"
#include "draghelper/QMPermissionDragHelper.h"
#include "permwizard/QMPermissionWizard.h"
#include "platform/Task.h"

namespace murmelo::PermissionWizardVerbs {

void wire() {
    StaleGrantWiring::wire();
    // As at launch: the helper takes the remote-desktop viewers' skin, which its self-test checks.
    QMPermissionDragHelper::setRemoteDesktopBundleIDs(
        std::vector<std::string>(RemoteSeat::viewerBundleIDs.begin(), RemoteSeat::viewerBundleIDs.end()));
    // The exit hook settles outstanding tasks first, then ends the run's counters, then ends the
    // process with the status and whether settling finished.
    QMPermissionWizard::exitProcess = [](int status) {
        const bool settled = platform::Task::settleForExit();
        Stats::endHarness();
        platform::Task::endProcess(status, settled);
    };
}

int lint(const std::vector<std::string>& arguments) {
    wire();
    // configureWizard may be cleared; the check keeps an empty std::function from throwing, and
    // the wizard then runs unconfigured.
    if (StaleGrantWiring::configureWizard) StaleGrantWiring::configureWizard(false);
    return QMPermissionWizard::runLintCLI(arguments);
}

int windowshot(const std::string& folder) {
    wire();
    if (StaleGrantWiring::configureWizard) StaleGrantWiring::configureWizard(false);
    return QMPermissionWizard::runWindowshotCLI(folder);
}

}  // namespace murmelo::PermissionWizardVerbs
