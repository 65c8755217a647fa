#include "app/PermissionSetupWiring.h"

#include "app/LaunchNeighbours.h"
#include "input/RemoteSeat.h"
#include "permissions/MurmeloPermissionWizard.h"
#include "permissions/QMPermissionDragHelper.h"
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
    // The engines ask for "microphone" or "speech-recognition", meeting notes for "screen".
    SpeechHooks::openWizardForUndecided = [](const std::optional<std::string>& id) {
        MurmeloPermissionWizard::openForUndecided(id);
    };
}

}  // namespace murmelo::PermissionSetupWiring
