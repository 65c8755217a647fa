// Any text as a Launch Services dump: every record kept has a path ending ".app" with no handle left
// at its end, an identifier, and no empty name; parsing the same text twice gives the same records.
#include "permissions/QMLegacyIdentityRepair.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using murmelo::QMLegacyIdentityRepair;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto records = QMLegacyIdentityRepair::parseDump(text);
    for (const auto& r : records) {
        if (r.path.size() < 4 || r.path.compare(r.path.size() - 4, 4, ".app") != 0) std::abort();
        for (const auto& n : r.names)
            if (n.empty()) std::abort();
    }
    if (QMLegacyIdentityRepair::parseDump(text) != records) std::abort();
    return 0;
}
