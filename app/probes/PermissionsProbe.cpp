#include "app/probes/PermissionsProbe.h"

#include "app/StaleGrantWiring.h"
#include "permwizard/QMPermissionWizard.h"

#include <ostream>

namespace murmelo::PermissionsProbe {

int run(std::ostream& out) {
    // Never the record: a terminal's grants written there would be trusted by the next launch as the
    // app's own.
    if (StaleGrantWiring::configureWizard) StaleGrantWiring::configureWizard(false);
    for (const auto& permission : QMPermissionWizard::configuredPermissions()) {
        const bool held = permission.probe && permission.probe();
        out << (held ? "GRANTED" : "MISSING") << "  " << permission.title << '\n';
    }
    out << closingLine << std::endl;
    return 0;
}

}  // namespace murmelo::PermissionsProbe
