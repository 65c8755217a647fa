#include "polish/Polish.h"

#include "platform/Files.h"
#include "platform/JsonText.h"
#include "platform/Paths.h"

#include <nlohmann/json.hpp>

namespace murmelo {

namespace {

// The three members exactly as stored, or nothing when the file is missing or not three texts.
std::optional<Polish::Config> stored() {
    const auto bytes = platform::Files::read(Polish::configPath());
    if (!bytes) return std::nullopt;
    const nlohmann::json j = platform::JsonText::parse(*bytes);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    Polish::Config c;
    for (auto [name, field] : {std::pair{"provider", &c.provider}, {"key", &c.key}, {"model", &c.model}}) {
        auto it = j.find(name);
        if (it == j.end() || !it->is_string()) return std::nullopt;
        *field = it->get<std::string>();
    }
    return c;
}

}  // namespace

std::string Polish::configPath() { return platform::Paths::join(platform::Paths::murmeloDir(), "cloud.json"); }

std::optional<Polish::Config> Polish::config() {
    auto c = stored();
    if (!c || c->key.empty() || c->model.empty()) return std::nullopt;
    return c;
}

Polish::Config Polish::partialConfig() { return stored().value_or(Config{}); }

bool Polish::save(const Config& config) {
    // A std::map-backed object dumps its keys sorted: "key", "model", "provider".
    const nlohmann::json j = {{"provider", config.provider}, {"key", config.key}, {"model", config.model}};
    std::string text;
    try {
        text = j.dump(2);
    } catch (const nlohmann::json::exception&) {
        return false;  // text that is not UTF-8
    }
    // The key must never sit in a folder or file others can read, not even for a moment: the folder
    // is made or tightened to 0700 first, and the file is born 0600 as a temporary file, then renamed.
    if (!platform::Files::ensureOwnerOnlyDir(platform::Paths::murmeloDir())) return false;
    return platform::Files::atomicWrite(configPath(), text, 0600);
}

bool Polish::clearConfig() {
    const std::string path = configPath();
    platform::Files::remove(path);
    return !platform::Files::exists(path);
}

}  // namespace murmelo
