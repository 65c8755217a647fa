// The maker's gateway answer, any status and any bytes: reading never crashes, a polished text comes
// only from a 200 answer and is never blank, and every refusal's line is one line that leaves the
// person's text as it was.
#include "polish/ServedPolish.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using murmelo::ServedPolish;
    if (size < 2) return 0;
    // The first two bytes choose the status (or none); the rest is the body.
    const int raw = data[0] << 8 | data[1];
    const std::optional<int> status = raw == 0xFFFF ? std::nullopt : std::optional<int>(raw % 600);
    const std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);
    const auto got = ServedPolish::read(status, body);
    if (const auto* text = std::get_if<std::string>(&got)) {
        if (status != 200 || text->find_first_not_of(" \t\n\r") == std::string::npos) std::abort();
        return 0;
    }
    const auto& refusal = std::get<ServedPolish::Refusal>(got);
    const std::string& line = refusal.line;
    if (line.empty() || line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) std::abort();
    if (line != ServedPolish::keptLine && line.find("unchanged") == std::string::npos) std::abort();
    if (ServedPolish::characters(line) > ServedPolish::maxMessageCharacters + 24) std::abort();
    return 0;
}
