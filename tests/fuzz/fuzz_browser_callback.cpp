// Any link handed to the app, offered to the sign-in return filter first: it never crashes, claims
// only links of the app's own scheme, and, with no sign-in waiting, starts nothing.
#include "account/NorvaneAccountGate.h"
#include "account/NorvanePro.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using murmelo::NorvanePro;
    static const bool configured = [] {
        NorvanePro::configure("murmelo", "murmelo");
        return true;
    }();
    (void)configured;
    const std::string link(reinterpret_cast<const char*>(data), size);
    const uint64_t before = NorvanePro::authLedger().current;
    if (NorvanePro::handleBrowserCallback(link)) {
        std::string scheme = link.substr(0, 8);
        for (auto& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (scheme != "murmelo:") std::abort();
    }
    if (NorvanePro::pendingBrowserState() || NorvanePro::authLedger().current != before) std::abort();
    return 0;
}
