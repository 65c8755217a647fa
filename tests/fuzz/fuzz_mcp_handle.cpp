// One line an assistant sent to the MCP server, with any "formatting.json" under it (any bytes, split
// at the first NUL: the file before it, the line after). An answer, when there is one, is one line of
// JSON with "jsonrpc" "2.0" and either a result object or an error, never both.
#include "automation/MCP.h"
#include "format/Formatter.h"
#include "platform/Files.h"
#include "tests/fuzz/FuzzHome.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    murmelo::fuzz::scratchHome("mcp-handle");
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    std::string_view line = input;
    if (cut != std::string_view::npos) {
        platform::Files::atomicWrite(murmelo::Formatter::configURL(), std::string(input.substr(0, cut)));
        line = input.substr(cut + 1);
    }
    const auto answer = murmelo::MCP::handle(line);
    if (!answer) return 0;
    if (answer->find('\n') != std::string::npos) std::abort();
    const auto json = nlohmann::json::parse(*answer, nullptr, false);
    if (json.is_discarded() || !json.is_object() || json.value("jsonrpc", "") != "2.0" || !json.contains("id")) std::abort();
    if (json.contains("result") == json.contains("error")) std::abort();
    if (json.contains("result") && !json["result"].is_object()) std::abort();
    return 0;
}
