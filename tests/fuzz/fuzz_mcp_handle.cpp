// One line an assistant sent to the MCP server, with any "formatting.json" under it (any bytes, split
// at the first NUL: the file before it, the line after). The server's own line reader agrees with a
// full JSON parser on what is one JSON object (but for numbers too large for a double, which only it
// can carry). An answer, when there is one, is one line: a JSON object with "jsonrpc" "2.0", the
// request's id exactly as written (null for an id that is not a text, number or null), and either a
// result object or an error, never both. A request with an id is always answered.
#include "automation/MCP.h"
#include "format/Formatter.h"
#include "platform/Files.h"
#include "platform/JsonText.h"
#include "tests/fuzz/FuzzHome.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Whether nlohmann's parser takes `line` as one object, or refuses only a number out of range.
enum class Full { object, notObject, numberTooLarge };
Full fullParse(std::string_view line) {
    try {
        return nlohmann::json::parse(line).is_object() ? Full::object : Full::notObject;
    } catch (const nlohmann::json::out_of_range& e) {
        return e.id == 406 ? Full::numberTooLarge : Full::notObject;
    } catch (const nlohmann::json::exception&) {
        return Full::notObject;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    murmelo::fuzz::scratchHome("mcp-handle");
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find('\0');
    std::string_view line = input;
    if (cut != std::string_view::npos) {
        platform::Files::atomicWrite(murmelo::Formatter::configURL(), std::string(input.substr(0, cut)));
        line = input.substr(cut + 1);
    }

    const auto members = murmelo::MCP::members(line);
    // nlohmann's reader takes a NUL outside a string as the end of the text; JSON has no such rule.
    if (platform::JsonText::nestsWithin(line) && line.find('\0') == std::string_view::npos) {
        const Full full = fullParse(line);
        // A number too large for a double may hide another fault nlohmann never reached: no claim.
        if (full == Full::object && !members) std::abort();
        if (full == Full::notObject && members) std::abort();
    }
    std::optional<std::string_view> id, method;
    if (members)
        for (const auto& m : *members) {
            if (m.key == "id") id = m.value;
            if (m.key == "method") method = m.value;
        }

    const auto answer = murmelo::MCP::handle(line);
    if (!answer) {
        // A request with an id and a text method is never met with silence (the two notifications
        // aside).
        if (!id || !method) return 0;
        const auto name = nlohmann::json::parse(*method, nullptr, false);
        if (name.is_string() && name != "notifications/initialized" && name != "notifications/cancelled") std::abort();
        return 0;
    }
    if (!members) std::abort();  // only a JSON object is answered
    if (answer->find('\n') != std::string::npos) std::abort();
    // The answer is itself a line the reader takes, with the members the protocol names.
    const auto parts = murmelo::MCP::members(*answer);
    if (!parts || parts->size() != 3 || (*parts)[0].key != "jsonrpc" || (*parts)[0].value != "\"2.0\"" ||
        (*parts)[1].key != "id")
        std::abort();
    const std::string_view sent = id.value_or("null");
    const bool usable = !sent.empty() && sent.front() != '{' && sent.front() != '[' && sent.front() != 't' && sent.front() != 'f';
    if ((*parts)[1].value != (usable ? sent : "null")) std::abort();
    const auto& last = (*parts)[2];
    if (last.key != "result" && last.key != "error") std::abort();
    const auto body = nlohmann::json::parse(last.value, nullptr, false);
    if (!body.is_object()) std::abort();
    if (last.key == "error" && (!body.contains("code") || !body["code"].is_number_integer() || !body.contains("message")))
        std::abort();
    return 0;
}
