// The self-updater's place in the app: the dictation's live-work marks, and the updater's start at
// launch with its product key, its live-work hold and the app's own dialogs, its start with
// the checks it schedules, the menus' check requests, the held version's report to the status menu, and the install on quit.
#include "app/ServiceWiring.h"

#include <memory>
#include <optional>

#include "app/LaunchNeighbours.h"
#include "app/MenuKitBridge.h"
#include "app/MenuNeighbours.h"
#include "session/TakeHooks.h"
#include "update/MurmeloLiveWork.h"
#include "app/MenuInk.h"
#include "core/Brand.h"
#include "update/QMUpdate.h"
#include "update/QMUpdateExperience.h"
#include "update/QMUpdatePrimaryButtonStyle.h"
#include "window/SettingsPane.h"

#include "platform/Color.h"
#include "platform/Tools.h"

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
            // The in-app layer: the in-use rule, the card, the toast, the install on quit, the menus.
            const QMColor ink = MenuInk::accentLight();
            QMUpdateExperience::adopt("Murmelo", std::nullopt,
                                      platform::Color::sRGB(ink.red, ink.green, ink.blue, ink.opacity), nullptr, true);
            // A held or available version reaches the status menu's install row. Chained once: a
            // second launch in one process must not hand each version over twice. The link is known
            // by a mark it carries, alive while the hook still holds the link; an updater started
            // over (its hook set again by the adoption) gets the link again.
            static std::weak_ptr<const bool> link;
            if (link.expired()) {
                auto mark = std::make_shared<const bool>(true);
                link = mark;
                QMUpdate::onPendingUpdate.set([earlier = QMUpdate::onPendingUpdate.get(), mark](const std::string& version) {
                    if (earlier) earlier(version);
                    if (LaunchNeighbours::onPendingUpdate) LaunchNeighbours::onPendingUpdate(version);
                });
            }
            // The system's tools a download is verified with and the swap reads builds with are
            // there before the first check, as on a Mac.
            if (!platform::Tools::provideSystemTools())
                QMUpdate::trace("the system's code-signing tools are missing; a download cannot be verified");
            // Last: refuses where it cannot work, reports the last swap, schedules the checks.
            QMUpdate::start();
        };
    // The settings pane's updates card reads the updater and draws its button like the card's.
    SettingsPane::updater() = SettingsPane::Updater{
        [] { return QMUpdate::pendingUpdateVersion(); },
        [] { return QMUpdate::autoCheck(); },
        [] { return QMUpdate::lastCheckDate(); },
        [](bool interactive) { QMUpdate::checkNow(interactive); },
        [](bool dark) {
            const BrandColor brand = Brand::accent(dark);
            const auto fill = QMUpdatePrimaryButtonStyle::legible(platform::Color::sRGB(brand.r, brand.g, brand.b, brand.a))
                                  .srgb(dark)
                                  .value_or(platform::SRGB{brand.r, brand.g, brand.b, brand.a});
            return BrandColor{fill.r, fill.g, fill.b, fill.a};
        }};
    // The status menu's "Install" row: the staged update goes in now and the app relaunches in front.
    LaunchNeighbours::installPendingUpdate = [] { QMUpdate::installPendingNow(); };
    // The menus' "Check for Updates…" and the status menu's "Updates" verb ask for a check.
    MenuNeighbours::updaterCheckNow = [](bool interactive) { QMUpdate::checkNow(interactive); };
}

}  // namespace murmelo
