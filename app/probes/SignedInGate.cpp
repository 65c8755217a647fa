#include "app/probes/SignedInGate.h"

#include "platform/Bundle.h"

namespace murmelo::SignedInGate {

std::function<void()> openAccountGate;

bool open() {
    // Exact and case-sensitive: a renamed or copied bundle is not the installed app.
    if (platform::Bundle::bundlePath() != installedPath) return false;
    if (openAccountGate) openAccountGate();
    return true;
}

}  // namespace murmelo::SignedInGate
