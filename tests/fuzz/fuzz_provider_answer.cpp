// The polish provider's answer to the connection test: any key (the first line) and any status and
// body (the rest). The line is always made (no search loop that never ends), is one line, and never
// shows the key.
#include "polish/Polish.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// A key sharing no character with "[key]" cannot be formed anew by the masking, so none may remain.
bool disjointFromMask(std::string_view key) { return key.find_first_of("[key]") == std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const auto eol = all.find('\n');
    const std::string key(eol == std::string_view::npos ? all : all.substr(0, eol));
    const std::string_view body = eol == std::string_view::npos ? std::string_view() : all.substr(eol + 1);
    const int status = body.empty() ? 200 : 200 + static_cast<unsigned char>(body[0]) % 400;
    for (const char* provider : {"anthropic", "openai"}) {
        const auto line = murmelo::Polish::probeLine(status, body, {provider, key, "m"});
        if (!line) continue;
        if (line->find_first_of("\r\n") != std::string::npos) std::abort();
        // The provider's own words follow the fixed lead "The provider refused it (HTTP n). ".
        const auto lead = line->find("). ");
        if (lead != std::string::npos && !key.empty() && disjointFromMask(key) &&
            line->find(key, lead + 3) != std::string::npos)
            std::abort();
    }
    const auto masked = murmelo::Polish::maskKey(body, key);
    if (!key.empty() && disjointFromMask(key) && masked.find(key) != std::string::npos) std::abort();
    return 0;
}
