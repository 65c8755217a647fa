/*
 * Recognises scratch preference suites by their prefix, removes a finished one, and sweeps out old
 * files left by interrupted runs.
 */
#include "app/selftest/SelftestDefaults.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Files.h"

namespace murmelo::SelftestDefaults {

bool isSelftest(const std::string& name) {
    // rfind from position 0 tests only the start: "murmelo.selftest.x" counts,
    // "x.murmelo.selftest." does not.
    return name.rfind(dottedPrefix, 0) == 0 || name.rfind(hyphenPrefix, 0) == 0;
}

void discard(const std::string& name) {
    if (!isSelftest(name)) return;
    platform::Defaults::removePersistentDomain(name);
    platform::Files::remove(platform::Defaults::filePath(name));
}

void sweepLeftovers() {
    // One cut-off for the whole sweep, taken before any file is looked at.
    const double cutoff = platform::Clock::now() - sweepAgeSeconds;
    for (const auto& d : platform::Defaults::listDomains()) {
        if (!isSelftest(d.name)) continue;
        // A domain with no known modification time is kept.
        if (!d.modified) continue;
        // With now at 1000 the cutoff is 940, so a file written at 930 is removed and one written
        // at 950 stays.
        if (*d.modified < cutoff) platform::Files::remove(d.path);
    }
}

}  // namespace murmelo::SelftestDefaults
