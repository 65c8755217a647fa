#include "app/PermissionSetupWiring.h"

#include "app/LaunchNeighbours.h"
#include "app/MenuNeighbours.h"
#include "input/RemoteSeat.h"
#include "app/MurmeloPermissionWizard.h"
#include "draghelper/QMPermissionDragHelper.h"
#include "permwizard/QMPermissionWizard.h"
#include "speech/SpeechHooks.h"

#include <string>
#include <vector>

namespace murmelo::PermissionSetupWiring {

void wire() {
    LaunchNeighbours::permissionSetupConfigure = [] {
        QMPermissionDragHelper::setRemoteDesktopBundleIDs(
            std::vector<std::string>(RemoteSeat::viewerBundleIDs.begin(), RemoteSeat::viewerBundleIDs.end()));
        MurmeloPermissionWizard::configure(true);
        MurmeloPermissionWizard::startStaleRecheckPoll();
    };
    // After the reconnect wizard's turn the launch asks the permission wizard whether to open; a hook
    // already in place (a launch test's recorder) is kept.
    if (!LaunchNeighbours::permissionWizardPresentIfNeeded)
        LaunchNeighbours::permissionWizardPresentIfNeeded = [](double settle) { QMPermissionWizard::presentIfNeeded(settle); };
    // The "Permissions…" action.
    MenuNeighbours::permissionWizardPresent = [](bool activate) { QMPermissionWizard::present(activate); };
    // The engines ask for "microphone" or "speech-recognition", meeting notes for "screen".
    SpeechHooks::openWizardForUndecided = [](const std::optional<std::string>& id) {
        MurmeloPermissionWizard::openForUndecided(id);
    };
}

}  // namespace murmelo::PermissionSetupWiring
