/*
 * Configures the reconnect wizard with the app's name and slug, an accent built per appearance
 * from the brand colour, and the permission wizard's rows. install() fills the launch's configure
 * and present-if-moved hooks and the menu's present hook, each only when it is empty.
 */
#include "app/MurmeloReconnect.h"

#include "app/LaunchNeighbours.h"
#include "app/MenuNeighbours.h"
#include "core/Brand.h"
#include "reconnect/QMReconnectWizard.h"

namespace murmelo::MurmeloReconnect {

void configure() {
    QMReconnectWizard::configure({"Murmelo", "murmelo"},
                                 [](bool dark) {
                                     const BrandColor c = Brand::accent(dark);
                                     return platform::Color::sRGB(c.r, c.g, c.b, c.a);
                                 },
                                 QMReconnectItem::permissionsFromWizard());
}

void install() {
    // A hook already set (a test's own) is left in place.
    if (!LaunchNeighbours::reconnectConfigure) LaunchNeighbours::reconnectConfigure = [] { configure(); };
    if (!LaunchNeighbours::reconnectPresentIfMoved)
        LaunchNeighbours::reconnectPresentIfMoved = [] { return QMReconnectWizard::presentIfMoved(); };
    if (!MenuNeighbours::reconnectPresent)
        MenuNeighbours::reconnectPresent = [](bool fromPersonClick) { QMReconnectWizard::present(fromPersonClick); };
}

}  // namespace murmelo::MurmeloReconnect
