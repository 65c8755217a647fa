// The self-updater's place in the app: the dictation's live-work marks, and the updater's start at
// launch with its product key, its live-work hold and the app's own dialogs.
#include "app/ServiceWiring.h"

#include "app/LaunchNeighbours.h"
#include "app/MenuKitBridge.h"
#include "session/TakeHooks.h"
#include "update/MurmeloLiveWork.h"
#include "update/QMUpdate.h"

namespace murmelo {

void wireUpdater() {
    // The session marks key-down, key-up and each delivery's end; an install waits while they hold.
    TakeHooks::noteCapturing = [](bool on) { MurmeloLiveWork::noteCapturing(on); };
    TakeHooks::noteDelivering = [](bool on) { MurmeloLiveWork::noteDelivering(on); };
    if (!LaunchNeighbours::updaterStart)
        LaunchNeighbours::updaterStart = [] {
            // The product key first, then the live-work hold, so the updater never runs undeclared,
            // then the dialogs its first report may need.
            QMUpdate::setAppKey("murmelo");
            MurmeloLiveWork::wireUpdater();
            MenuKitBridge::installUpdaterDialogs();
        };
}

}  // namespace murmelo
