// An act request file with any content: it parses to a request or to nothing, never throws, and what
// it reads keeps its types (whole key codes, text ids); the receipt made from it always encodes.
#include "permissions/QMActHook.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace murmelo;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto request = QMActHook::parseRequest(text);
    if (!request) return 0;
    nlohmann::json results = nlohmann::json::object();
    for (const auto& id : request->ids) results[id] = QMActHook::result("not-measured", "no action defined for " + id);
    const nlohmann::json receipt = {{"marker", request->marker}, {"nonce", request->nonce.value_or("")}, {"results", results}};
    const std::string out = receipt.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (out.empty() || out.front() != '{') std::abort();
    if (QMActHook::containsRun(request->expectKeycodes, request->expectKeycodes) != true) std::abort();
    return 0;
}
