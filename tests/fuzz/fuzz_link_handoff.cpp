// What another program sends over the hand-over socket, any bytes: split into links, none empty and
// none holding a line end.
#include "platform/LinkHandOff.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t total = 0;
    for (const auto& link : platform::LinkHandOff::splitLinks(input)) {
        if (link.empty() || link.find('\n') != std::string::npos) std::abort();
        total += link.size();
    }
    if (total > input.size()) std::abort();
    return 0;
}
