// The rewards copy: the built-in texts, the copy cached from the feedback service, and its refresh.
#include "feedback/Feedback.h"

#include "platform/Defaults.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/JsonText.h"
#include "platform/URLComponents.h"

namespace murmelo {

// A function-local static, built on first call and returned by reference. It is the copy used
// whenever nothing cached decodes.
const Feedback::Rewards& Feedback::Rewards::builtin() {
    static const Rewards copy{
        10,
        50,
        "builtin",
        {"Confirmed bugs and ideas we build earn $10 in Norvane Cash, good toward any Norvane purchase.",
         "Share an idea we build, or catch a bug we confirm, and $10 in Norvane Cash lands in your account. A fully "
         "specced idea or a detailed walkthrough earns up to $50.",
         "We triage every report. If this bug is confirmed, $10 or more in Norvane Cash lands at",
         "We read every idea. If we build it, $10 or more in Norvane Cash lands at"}};
    return copy;
}

// Accepts only a JSON object with integer base_usd and max_usd, a string source, and a copy object
// holding all four string lines. Any missing or mistyped field gives nullopt, never a partial
// Rewards. "base_usd": 10.5 fails, because it is not an integer.
std::optional<Feedback::Rewards> Feedback::Rewards::decode(std::string_view body) {
    const auto json = platform::JsonText::parse(body);
    if (!json.is_object()) return std::nullopt;
    auto whole = [](const nlohmann::json& o, const char* key) -> std::optional<int64_t> {
        auto it = o.find(key);
        if (it == o.end() || !it->is_number_integer()) return std::nullopt;
        return it->get<int64_t>();
    };
    auto text = [](const nlohmann::json& o, const char* key) -> std::optional<std::string> {
        auto it = o.find(key);
        if (it == o.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto base = whole(json, "base_usd"), most = whole(json, "max_usd");
    auto source = text(json, "source");
    auto copy = json.find("copy");
    if (!base || !most || !source || copy == json.end() || !copy->is_object()) return std::nullopt;
    auto settings = text(*copy, "settings_line"), sheet = text(*copy, "sheet_line"), bug = text(*copy, "confirm_bug"),
         idea = text(*copy, "confirm_idea");
    if (!settings || !sheet || !bug || !idea) return std::nullopt;
    return Rewards{*base, *most, *source, {*settings, *sheet, *bug, *idea}};
}

// Keyed per appKey, so applications with different keys keep separate cached copies.
std::string Feedback::rewardsKey() { return "norvane.fb.rewards." + appKey; }

// Reads defaults on every call. A missing entry, or one that no longer decodes, yields the
// built-in copy.
Feedback::Rewards Feedback::rewards() {
    const auto bytes = platform::Defaults::standard().data(rewardsKey());
    if (!bytes) return Rewards::builtin();
    return Rewards::decode(std::string(bytes->begin(), bytes->end())).value_or(Rewards::builtin());
}

// Fetches the copy without waiting. A result is stored in defaults and shows up only on a later
// rewards() call. With no appKey, no request is made.
void Feedback::refreshRewards() {
    if (appKey.empty()) return;
    const auto url = platform::HttpConfig::url(
        platform::HttpConfig::Service::feedback,
        "/rewards?app=" + platform::percentEncode(appKey, "-._~"));
    if (!url) return;
    platform::HttpRequest request;
    request.url = *url;
    request.timeout = 8;
    // The key is captured by value, so the completion writes under the key this request was made
    // for.
    const std::string key = rewardsKey();
    platform::HttpSession::shared().send(std::move(request), [key](platform::HttpResult result) {
        // Only a 200 response whose body decodes is stored, and a failure leaves the cached copy
        // as it was. The raw body is stored, not the decoded struct, so rewards() decodes it again
        // when it reads it.
        if (result.error || result.response.status != 200 || !Rewards::decode(result.response.body)) return;
        const auto& body = result.response.body;
        platform::Defaults::standard().set(key, platform::DefaultsValue::data(std::vector<uint8_t>(body.begin(), body.end())));
    });
}

}  // namespace murmelo
