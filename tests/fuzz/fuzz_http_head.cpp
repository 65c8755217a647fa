// An HTTP answer's head as a server sends it, line by line (status line, header lines, empty line).
#include "platform/HttpMessage.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    platform::HttpMessage::HeadReader reader;
    while (!rest.empty() && !reader.complete()) {
        const auto end = rest.find('\n');
        const auto line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
        rest.remove_prefix(line.size());
        (void)reader.feed(line);
    }
    for (const auto& h : reader.headers()) (void)platform::findHeader(reader.headers(), h.name);
    (void)platform::HttpMessage::redactedHeaders(reader.headers());
    return 0;
}
