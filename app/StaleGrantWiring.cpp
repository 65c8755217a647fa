/*
 * Installs the wizard's stale-grant hooks and runs the permission-check verb. configureWizard
 * starts as the app's own configuration; permissionCheckVerb wires the hooks, configures without
 * writing the record, and returns the wizard's check status.
 */
#include "app/StaleGrantWiring.h"

#include "app/selftest/SelftestDefaults.h"
#include "app/MurmeloPermissionWizard.h"
#include "permwizard/QMPermissionWizard.h"
#include "update/MurmeloLiveWork.h"

namespace murmelo::StaleGrantWiring {

// A replaceable global: callers may swap or clear it, which is why each verb tests it before
// calling.
std::function<void(bool)> configureWizard = [](bool writeState) { MurmeloPermissionWizard::configure(writeState); };

void wire() {
    QMPermissionWizard::restartForUnseen = [](const std::string& pane) {
        return QMPermissionWizard::restartForUnseenPane(pane);
    };
    // A dictation captured or typed, or a meeting recorded, would be lost by quitting now.
    QMPermissionWizard::liveWorkHold = [] { return MurmeloLiveWork::holdReason(); };
    QMPermissionWizard::discardScratch = [](const std::string& suite) { SelftestDefaults::discard(suite); };
}

int permissionCheckVerb() {
    wire();
    if (configureWizard) configureWizard(false);
    return QMPermissionWizard::runPermissionCheckCLI();
}

}  // namespace murmelo::StaleGrantWiring
