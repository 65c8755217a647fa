// The "murmelo-direct" answer header with any content: every address kept is plain http with a port
// and nothing after it, the HTTP client's own reading of it dials exactly the address written, that
// address is a private IPv4 one in plain dotted form, and each kept one is accepted again on its own.
#include "platform/URLHost.h"
#include "speech/RazodiZedurid.h"

#include <arpa/inet.h>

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
        const auto colon = rest.find(':');
        if (rest.find_first_of("/?#@ ") != std::string::npos || colon == std::string::npos) std::abort();
        const auto dialled = platform::urlEndpoint(url + "/v1/polish");
        if (!dialled || dialled->scheme != "http" || dialled->userInfo || dialled->host != rest.substr(0, colon) ||
            std::to_string(dialled->port) != rest.substr(colon + 1))
            std::abort();
        // inet_pton takes only four decimal parts without leading zeros.
        in_addr address{};
        if (inet_pton(AF_INET, dialled->host.c_str(), &address) != 1) std::abort();
        const uint32_t a = ntohl(address.s_addr);
        const int first = int(a >> 24), second = int((a >> 16) & 255);
        const bool isPrivate = first == 10 || (first == 172 && second >= 16 && second <= 31) ||
                               (first == 192 && second == 168) || (first == 169 && second == 254);
        if (!isPrivate) std::abort();
        if (RazodiZedurid::directCandidates(url) != std::vector<std::string>{url}) std::abort();
    }
    return 0;
}
