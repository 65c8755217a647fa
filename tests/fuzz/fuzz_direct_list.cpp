// The "murmelo-direct" answer header with any content: every address kept is plain http to a numbered
// private IPv4 address with a port and no path, and each kept one is accepted again on its own.
#include "speech/RazodiZedurid.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using murmelo::RazodiZedurid;
    const std::string header(reinterpret_cast<const char*>(data), size);
    const auto kept = RazodiZedurid::directCandidates(header);
    for (const auto& url : kept) {
        if (url.rfind("http://", 0) != 0) std::abort();
        const auto rest = url.substr(7);
        if (rest.find_first_of("/?#@ ") != std::string::npos || rest.find(':') == std::string::npos) std::abort();
        const bool isPrivate = rest.rfind("10.", 0) == 0 || rest.rfind("172.", 0) == 0 || rest.rfind("192.168.", 0) == 0 ||
                               rest.rfind("169.254.", 0) == 0;
        if (!isPrivate) std::abort();
        if (RazodiZedurid::directCandidates(url) != std::vector<std::string>{url}) std::abort();
    }
    return 0;
}
