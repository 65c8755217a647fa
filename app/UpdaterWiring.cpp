// The self-updater's place in the app: the dictation's live-work marks, and the updater's start at
// launch with its product key, its live-work hold and the app's own dialogs, its start with
// the checks it schedules, the menus' check requests, the held version's report to the status menu, and the install on quit.
#include "app/ServiceWiring.h"

#include <optional>

#include "app/LaunchNeighbours.h"
#include "app/MenuKitBridge.h"
#include "app/MenuNeighbours.h"
#include "session/TakeHooks.h"
#include "update/MurmeloLiveWork.h"
#include "update/QMUpdate.h"

#include "platform/Application.h"
#include "platform/NotificationCenter.h"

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
            // A staged update goes in as the app quits (one observer, however often the app launches).
            static std::optional<platform::NotificationCenter::Token> onQuit;
            auto& center = platform::NotificationCenter::defaultCenter();
            if (onQuit) center.removeObserver(*onQuit);
            onQuit = center.addObserver(platform::Application::willTerminateNotification,
                                        [](const platform::Notification&) { QMUpdate::installPendingOnQuitIfAny(); });
            // A held or available version reaches the status menu's install row. Chained once: a
            // second launch in one process must not hand each version over twice.
            static bool chained = false;
            if (!chained || !QMUpdate::onPendingUpdate.isSet()) {
                chained = true;
                QMUpdate::onPendingUpdate.set([earlier = QMUpdate::onPendingUpdate.get()](const std::string& version) {
                    if (earlier) earlier(version);
                    if (LaunchNeighbours::onPendingUpdate) LaunchNeighbours::onPendingUpdate(version);
                });
            }
            // Last: refuses where it cannot work, reports the last swap, schedules the checks.
            QMUpdate::start();
        };
    // The menus' "Check for Updates…" and the status menu's "Updates" verb ask for a check.
    MenuNeighbours::updaterCheckNow = [](bool interactive) { QMUpdate::checkNow(interactive); };
}

}  // namespace murmelo
