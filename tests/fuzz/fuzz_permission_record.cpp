// The permission record's bytes, whatever another copy, another writer or a broken disk left there:
// the prior-record reading always gives a reason, a stored set never wider than its decision, and no
// held ids for another identity; the granted ids and the foreign-record test never fail.
#include "permissions/QMPermissionState.h"
#include "permissions/QMSurvivalCore.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace murmelo;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> declared = {"accessibility", "screen"};
    for (bool launchedBefore : {false, true}) {
        const auto p = QMSurvivalCore::prior(bytes, std::string("a.b"), std::string("ABCDE12345"), launchedBefore,
                                             declared, std::nullopt);
        if (p.reason.empty()) std::abort();
        if (!std::includes(p.decision.begin(), p.decision.end(), p.stored.begin(), p.stored.end())) std::abort();
        if (p.reason.rfind("record written ", 0) == 0 && !(p.decision.empty() && p.stored.empty())) std::abort();
    }
    const auto granted = QMPermissionState::grantedIDs(bytes, std::string("a.b"));
    // A record cannot be both foreign (no rows) and show a grant.
    if (QMPermissionState::isForeignRecord(bytes) && !granted.empty()) std::abort();
    return 0;
}
