// The own-key passes that reach the provider: the model list, the connection test and the two lanes.
// Each failure gives nothing (the caller keeps the dictated words); the key rides only in a header.
#include "polish/Polish.h"
#include "polish/ProviderCall.h"

#include "format/UnicodeText.h"
#include "platform/HttpConfig.h"
#include "platform/JsonText.h"

#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

namespace murmelo {

namespace {

bool blank(const std::string& text, bool lineFeedsToo) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    return (lineFeedsToo ? unicode_text::trimWhitespace(u) : unicode_text::trimHorizontal(u)).isEmpty();
}

// A model that declined the task says so in words that are no rewrite of the dictation, yet may pass
// the rewrite lane's length test: its stop reason tells.
bool refused(const std::string& body) {
    const nlohmann::json j = platform::JsonText::parse(body);
    if (!j.is_object()) return false;
    const auto stop = j.find("stop_reason");
    return stop != j.end() && stop->is_string() && stop->get_ref<const std::string&>() == "refusal";
}

// One request for `text` under `system`, and its answer text trimmed and stripped of dashes; nothing
// for any failure or an empty answer.
std::optional<std::string> askProvider(const std::string& text, const Polish::Config& config, const std::string& system,
                                       double timeout, const platform::Cancellation& cancel) {
    auto request = Polish::buildRequest(text, config, timeout, system);
    if (!request) return std::nullopt;
    const auto result = ProviderCall::send(std::move(*request), cancel);
    if (!result.answered() || result.response.status != 200) return std::nullopt;
    if (refused(result.response.body)) return std::nullopt;
    const auto reply = Polish::extractText(result.response.body, config.provider);
    if (!reply) return std::nullopt;
    std::string out = Polish::stripDashes(unicode_text::trimWhitespace(*reply));
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace

std::optional<platform::HttpRequest> Polish::modelsRequest(const Config& config, double timeout) {
    if (config.key.empty()) return std::nullopt;
    platform::HttpRequest r;
    r.method = "GET";
    r.timeout = timeout;
    std::optional<std::string> url;
    if (config.provider == "anthropic") {
        url = platform::HttpConfig::url(platform::HttpConfig::Service::anthropic, "/v1/models?limit=100");
        r.headers = {{"x-api-key", config.key}, {"anthropic-version", "2023-06-01"}};
    } else if (config.provider == "openai") {
        url = platform::HttpConfig::url(platform::HttpConfig::Service::openAI, "/v1/models");
        r.headers = {{"authorization", "Bearer " + config.key}};
    }
    if (!url) return std::nullopt;
    r.url = *url;
    return r;
}

std::optional<std::vector<std::string>> Polish::modelIds(std::string_view body) {
    const nlohmann::json j = platform::JsonText::parse(body);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto data = j.find("data");
    if (data == j.end() || !data->is_array()) return std::nullopt;
    std::vector<std::string> ids;
    for (const auto& entry : *data) {
        if (!entry.is_object()) return std::nullopt;
        const auto id = entry.find("id");
        if (id != entry.end() && id->is_string()) ids.push_back(id->get<std::string>());
    }
    return ids;
}

std::vector<std::string> Polish::listModels(const Config& config, double timeout, const platform::Cancellation& cancel) {
    auto request = modelsRequest(config, timeout);
    if (!request) return {};
    const auto result = ProviderCall::send(std::move(*request), cancel);
    if (!result.answered() || result.response.status != 200) return {};
    auto ids = modelIds(result.response.body);
    if (!ids) return {};
    // From Z to A, so of two dated variants the later one comes first.
    std::sort(ids->begin(), ids->end(), std::greater<>());
    return std::move(*ids);
}

std::string Polish::maskKey(std::string_view text, std::string_view key) {
    if (key.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    for (size_t found; (found = text.find(key, at)) != std::string_view::npos; at = found + key.size()) {
        out.append(text.substr(at, found - at));
        out.append("[key]");
    }
    out.append(text.substr(at));
    return out;
}

std::optional<std::string> Polish::probe(const Config& config, double timeout, const platform::Cancellation& cancel) {
    if (config.key.empty() || config.model.empty()) return "No key or no model yet.";
    auto request = buildRequest("ping", config, timeout, instruction());
    if (!request) return "That provider is not one this build knows how to call.";
    const auto result = ProviderCall::send(std::move(*request), cancel);
    // An answer over the size limit is still the provider's answer: its status is kept (its body is
    // not), and the person must not be sent to check a network that works.
    const bool tooLarge = result.error && result.error->answerTooLarge && result.response.status != 0;
    if (!result.answered() && !tooLarge) return "Could not reach the provider. Check the network.";
    return probeLine(result.response.status, tooLarge ? std::string_view() : std::string_view(result.response.body), config);
}

std::optional<std::string> Polish::probeLine(int status, std::string_view body, const Config& config) {
    if (status == 200) {
        const auto text = extractText(body, config.provider);
        if (text && !text->empty()) return std::nullopt;
        return "The provider answered, but not with any text.";
    }
    std::string line = "The provider refused it (HTTP " + std::to_string(status) + ").";
    const nlohmann::json j = platform::JsonText::parse(body);
    if (!j.is_discarded() && j.is_object()) {
        const auto error = j.find("error");
        if (error != j.end() && error->is_object()) {
            const auto message = error->find("message");
            // The provider's own words, on one line: the settings pane shows a single line.
            if (message != error->end() && message->is_string()) {
                std::string words = message->get<std::string>();
                std::replace_if(words.begin(), words.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
                // A provider that echoes the key it refused must not put it on the person's screen.
                line += " " + maskKey(words, config.key);
            }
        }
    }
    return line;
}

std::optional<std::string> Polish::clean(const std::string& text, double timeout, const platform::Cancellation& cancel) {
    const auto settings = config();
    if (!settings || blank(text, false)) return std::nullopt;
    auto result = askProvider(text, *settings, instruction(), timeout, cancel);
    if (!result || !sameWords(*result, text)) return std::nullopt;
    return result;
}

std::optional<std::string> Polish::rewrite(const std::string& text, double timeout, const platform::Cancellation& cancel) {
    const auto settings = config();
    if (!settings) return std::nullopt;
    const std::string source = unicode_text::trimWhitespace(text);
    if (source.empty()) return std::nullopt;
    auto result = askProvider(source, *settings, rewriteInstruction(), timeout, cancel);
    if (!result || readsLikeAnAnswer(*result) || !plausibleLength(*result, source)) return std::nullopt;
    return result;
}

}  // namespace murmelo
