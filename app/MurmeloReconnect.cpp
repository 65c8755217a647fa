#include "app/MurmeloReconnect.h"

#include "app/LaunchNeighbours.h"
#include "app/MenuNeighbours.h"
#include "core/Brand.h"
#include "permissions/QMReconnectWizard.h"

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
    LaunchNeighbours::reconnectConfigure = [] { configure(); };
    LaunchNeighbours::reconnectPresentIfMoved = [] { return QMReconnectWizard::presentIfMoved(); };
    MenuNeighbours::reconnectPresent = [](bool fromPersonClick) { QMReconnectWizard::present(fromPersonClick); };
}

}  // namespace murmelo::MurmeloReconnect
