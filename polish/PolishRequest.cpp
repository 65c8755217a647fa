#include "polish/Polish.h"

#include "platform/HttpConfig.h"
#include "platform/JsonText.h"

#include <nlohmann/json.hpp>

namespace murmelo {

using platform::HttpConfig;

namespace {

std::optional<std::string> configuredAddress(std::string_view provider, std::string_view path) {
    return HttpConfig::url(provider == "openai" ? HttpConfig::Service::openAI : HttpConfig::Service::anthropic, path);
}

}  // namespace

std::optional<platform::HttpRequest> Polish::buildRequest(const std::string& text, const Config& config, double timeout,
                                                          const std::string& system) {
    return buildRequestTo(&configuredAddress, text, config, timeout, system);
}

std::optional<platform::HttpRequest> Polish::buildRequestTo(AddressOf address, const std::string& text, const Config& config,
                                                            double timeout, const std::string& system) {
    if (config.key.empty() || config.model.empty()) return std::nullopt;
    platform::HttpRequest r;
    r.method = "POST";
    r.timeout = timeout;
    nlohmann::json body;
    std::optional<std::string> url;
    if (config.provider == "anthropic") {
        url = address(config.provider, "/v1/messages");
        r.headers = {{"content-type", "application/json"}, {"x-api-key", config.key}, {"anthropic-version", "2023-06-01"}};
        body = {{"model", config.model},
                {"max_tokens", 4096},
                {"system", system},
                {"messages", nlohmann::json::array({{{"role", "user"}, {"content", text}}})}};
    } else if (config.provider == "openai") {
        url = address(config.provider, "/v1/chat/completions");
        r.headers = {{"content-type", "application/json"}, {"authorization", "Bearer " + config.key}};
        body = {{"model", config.model},
                {"messages", nlohmann::json::array({{{"role", "system"}, {"content", system}},
                                                    {{"role", "user"}, {"content", text}}})}};
    } else {
        return std::nullopt;
    }
    if (!url) return std::nullopt;
    r.url = *url;
    try {
        r.body = body.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // text that is not UTF-8 cannot be serialised
    }
    return r;
}

std::optional<std::string> Polish::extractText(std::string_view bytes, std::string_view provider) {
    const nlohmann::json j = platform::JsonText::parse(bytes);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    if (provider == "anthropic") {
        auto content = j.find("content");
        if (content == j.end() || !content->is_array()) return std::nullopt;
        std::string out;
        for (const auto& block : *content) {
            if (!block.is_object()) return std::nullopt;
            auto t = block.find("text");
            if (t != block.end() && t->is_string()) out += t->get<std::string>();
        }
        return out;
    }
    if (provider == "openai") {
        auto choices = j.find("choices");
        if (choices == j.end() || !choices->is_array() || choices->empty()) return std::nullopt;
        const auto& first = choices->front();
        if (!first.is_object()) return std::nullopt;
        auto message = first.find("message");
        if (message == first.end() || !message->is_object()) return std::nullopt;
        auto content = message->find("content");
        if (content == message->end() || !content->is_string()) return std::nullopt;
        return content->get<std::string>();
    }
    return std::nullopt;
}

}  // namespace murmelo
