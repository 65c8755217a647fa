// A test-window file and a claim file with any content (any bytes, split at the first NUL): the
// window parses to a known letter with ids, or to nothing; the claim to a process id or nothing; and
// a forced reading never turns an off reading on.
#include "permissions/QMForcedWindowSwitch.h"
#include "permissions/QMSurvivalCore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace murmelo;
    const std::string all(reinterpret_cast<const char*>(data), size);
    const size_t cut = all.find('\0');
    const std::string windowText = all.substr(0, cut);
    const std::string claimText = cut == std::string::npos ? std::string() : all.substr(cut + 1);

    const auto window = QMSurvivalCore::parseForcedWindow(windowText);
    if (window) {
        if (window->ids.empty()) std::abort();
        if (window->window != "a" && window->window != "b" && window->window != "c" && window->window != "d") std::abort();
    }
    const auto claim = QMForcedWindowSwitch::parseClaim(claimText);
    for (const std::string& id : {std::string("screen"), std::string("accessibility")})
        for (bool fresh : {false, true})
            if (QMSurvivalCore::forcedReading(false, id, fresh, 10, claim, 1'000'000, window, "VirtualMac2,1",
                                              "/Users/tester/.app/permission-test-window.json", "/Applications/App.app"))
                std::abort();
    return 0;
}
