// Another app's window as the accessibility stand-in would hold it (any bytes as a JSON tree), captured
// and read with each reader: a captured tree keeps its node and depth limits and never holds a secure
// field's value; turns are marked "me" or "them", non-empty, at most 12 of them.
#include "typing/ThreadContext.h"

#include "platform/AXTree.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

namespace tc = murmelo::ThreadContext;

int check(const tc::Node& n, int depth, const std::string& secret) {
    if (depth > tc::depthLimit + 1) std::abort();
    if (!secret.empty() && n.value == secret) std::abort();
    int count = 1;
    for (const auto& c : n.children) count += check(c, depth + 1, secret);
    return count;
}

// The value of the first secure field of the input, which must never be captured.
std::string secureValue(const nlohmann::json& node) {
    if (!node.is_object()) return {};
    if (node.value("subrole", nlohmann::json()).is_string() && node["subrole"] == "AXSecureTextField" &&
        node.value("value", nlohmann::json()).is_string())
        return node["value"].get<std::string>();
    if (node.contains("children") && node["children"].is_array())
        for (const auto& c : node["children"])
            if (auto s = secureValue(c); !s.empty()) return s;
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr pid_t pid = 6001;
    const auto json = nlohmann::json::parse(std::string(reinterpret_cast<const char*>(data), size), nullptr, false);
    if (json.is_discarded()) return 0;
    platform::AX::Script::reset();
    if (!platform::AX::Script::loadTree(pid, json)) return 0;
    const std::string secret = secureValue(json);
    for (auto source : {tc::Source::messages, tc::Source::whatsappWeb, tc::Source::slack}) {
        const auto root = tc::capture(pid, source, 1e18);
        if (!root) continue;
        if (check(*root, 0, secret) > tc::maxNodes) std::abort();
        if (const auto turns = tc::thread(*root, source)) {
            if (turns->empty() || turns->size() > size_t(tc::maxTurns)) std::abort();
            for (const auto& t : *turns)
                if ((t.who != "me" && t.who != "them") || t.text.empty()) std::abort();
        }
    }
    platform::AX::Script::reset();
    return 0;
}
