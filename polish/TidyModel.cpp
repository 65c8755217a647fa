// Which model the tidy pass asks: the newest Haiku model the person's key can use, remembered for a
// day in the user defaults and refreshed in the background once older.
#include "polish/Polish.h"
#include "polish/ProviderCall.h"
#include "polish/Tidy.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/JsonText.h"
#include "platform/Task.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace murmelo {

namespace {

constexpr double kFreshFor = 86400;     // one day
constexpr double kListLimit = 4;        // seconds for the models list

std::optional<std::string> stored() {
    auto id = platform::Defaults::standard().string(Tidy::modelKey);
    if (id && id->empty()) return std::nullopt;
    return id;
}

}  // namespace

std::optional<std::string> Tidy::newestHaiku(const nlohmann::json& models) {
    if (!models.is_array()) return std::nullopt;
    std::optional<std::string> best;
    std::string bestDate;
    for (const auto& entry : models) {
        if (!entry.is_object()) continue;
        const auto id = entry.find("id");
        if (id == entry.end() || !id->is_string() || id->get_ref<const std::string&>().find("haiku") == std::string::npos)
            continue;
        const auto created = entry.find("created_at");
        const std::string date = created != entry.end() && created->is_string() ? created->get<std::string>() : "";
        if (!best || date > bestDate) {  // among equal dates the earlier entry wins
            best = id->get<std::string>();
            bestDate = date;
        }
    }
    return best;
}

std::optional<std::string> Tidy::refreshModel(const std::string& key, const platform::Cancellation& cancel) {
    auto request = Polish::modelsRequest(Polish::Config{"anthropic", key, ""}, kListLimit);
    if (request) {
        const auto result = ProviderCall::send(std::move(*request), cancel);
        if (result.answered() && result.response.status == 200) {
            const nlohmann::json j = platform::JsonText::parse(result.response.body);
            const auto data = j.is_object() ? j.find("data") : j.end();
            if (j.is_object() && data != j.end() && data->is_array() &&
                std::all_of(data->begin(), data->end(), [](const auto& e) { return e.is_object(); })) {
                if (auto picked = newestHaiku(*data)) {
                    auto& defaults = platform::Defaults::standard();
                    defaults.setString(modelKey, *picked);
                    defaults.set(modelResolvedAtKey, platform::DefaultsValue::date(platform::Clock::now()));
                    return picked;
                }
            }
        }
    }
    return stored();
}

std::optional<std::string> Tidy::fastModel(const std::string& key, const platform::Cancellation& cancel) {
    const auto model = stored();
    if (!model) return refreshModel(key, cancel);  // only the first tidy with a key waits for the list
    const auto at = platform::Defaults::standard().date(modelResolvedAtKey);
    // A date in the future counts as fresh.
    if (at && platform::Clock::now() - *at < kFreshFor) return model;
    platform::Task::detached([key] { refreshModel(key); });
    return model;
}

}  // namespace murmelo
