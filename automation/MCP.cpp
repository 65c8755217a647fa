// The protocol loop: one JSON-RPC message per line in, at most one answer line out.
#include "automation/MCP.h"

#include <algorithm>
#include <iostream>

#include "platform/Bundle.h"
#include "platform/JsonText.h"

namespace murmelo {

using nlohmann::json;

const std::vector<std::string>& MCP::protocolVersions() {
    static const std::vector<std::string> versions = {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25",
                                                      protocolVersion};
    return versions;
}

MCP::Seams& MCP::seams() {
    static Seams s;
    return s;
}

std::string MCP::versionFor(const json& params) {
    // A client refuses a revision it did not ask for, so the one it asked for is answered whenever
    // this server speaks it.
    const auto asked = params.find("protocolVersion");
    if (asked != params.end() && asked->is_string()) {
        const auto& text = asked->get_ref<const std::string&>();
        const auto& known = protocolVersions();
        if (std::find(known.begin(), known.end(), text) != known.end()) return text;
    }
    return protocolVersion;
}

std::optional<MCP::Answer> MCP::answerFor(std::string_view line) {
    if (line.empty()) return std::nullopt;
    const json message = platform::JsonText::parse(line);
    if (message.is_discarded() || !message.is_object()) return std::nullopt;
    const auto method = message.find("method");
    if (method == message.end() || !method->is_string()) return std::nullopt;
    const std::string& name = method->get_ref<const std::string&>();
    const auto idMember = message.find("id");
    // A message without an "id" is a notification: it may be acted on but is never answered.
    const bool answered = idMember != message.end();
    const json id = answered ? *idMember : json(nullptr);
    const auto paramsMember = message.find("params");
    const json params = (paramsMember != message.end() && paramsMember->is_object()) ? *paramsMember : json::object();

    Answer answer{id, std::nullopt, std::nullopt};
    if (name == "initialize") {
        const std::optional<std::string> version = platform::Bundle::info("CFBundleShortVersionString");
        answer.result = json{{"protocolVersion", versionFor(params)},
                             {"capabilities", {{"tools", json::object()}}},
                             {"serverInfo", {{"name", "murmelo"}, {"version", version.value_or("0")}}}};
    } else if (name == "tools/list") {
        answer.result = json{{"tools", tools()}};
    } else if (name == "tools/call") {
        const auto toolName = params.find("name");
        const auto arguments = params.find("arguments");
        const std::string tool = (toolName != params.end() && toolName->is_string()) ? toolName->get<std::string>() : "";
        const json args = (arguments != params.end() && arguments->is_object()) ? *arguments : json::object();
        const std::string text = call(tool, args);
        answer.result = json{{"content", json::array({json{{"type", "text"}, {"text", text}}})}};
    } else if (name == "notifications/initialized" || name == "notifications/cancelled") {
        return std::nullopt;
    } else {
        answer.error = "Unknown method \"" + name + "\"";
    }
    if (!answered) return std::nullopt;
    return answer;
}

std::optional<std::string> MCP::encode(const json& id, const std::optional<json>& result,
                                       const std::optional<std::string>& error) {
    json object{{"jsonrpc", "2.0"}, {"id", id}};
    if (error)
        object["error"] = json{{"code", -32601}, {"message", *error}};
    else
        object["result"] = result.value_or(json::object());
    try {
        return object.dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        return std::nullopt;  // a text that is not valid UTF-8
    }
}

void MCP::respond(const json& id, const std::optional<json>& result, const std::optional<std::string>& error,
                  std::ostream& out) {
    const std::optional<std::string> text = encode(id, result, error);
    if (!text) return;
    out << *text << '\n';
    out.flush();
}

std::optional<std::string> MCP::handle(std::string_view line) {
    const std::optional<Answer> answer = answerFor(line);
    if (!answer) return std::nullopt;
    return encode(answer->id, answer->result, answer->error);
}

void MCP::serve(std::istream& in, std::ostream& out) {
    std::string line;
    // A last line without its line end is still a line.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (const std::optional<Answer> answer = answerFor(line)) respond(answer->id, answer->result, answer->error, out);
    }
}

void MCP::serve() { serve(std::cin, std::cout); }

}  // namespace murmelo
