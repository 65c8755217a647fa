#pragma once
// The own-key cloud's settings (key, forced model, monthly limit) in "~/.murmelo/cloud-speech.json",
// the key fingerprint that other records use instead of the key, the choice of model from the
// provider's list (cached per key for a day) and the price table.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murmelo::CloudSpeech {

struct Config {
    std::string key;
    std::string model;
    double monthlyCapUSD = 10;
    bool operator==(const Config&) const = default;
};

std::string configURL();  // ~/.murmelo/cloud-speech.json
// The settings in force: the file, else the defaults; an empty key borrows the polish key when the
// polish provider is "openai". Never fails.
Config config();
// Writes the settings owner-only (0600 from the first byte), pretty-printed with sorted members.
bool save(const Config& config);
bool hasKey();

// The polish settings' provider and key, as the application's hook reads them (unset: none).
struct PolishKey {
    std::string provider;
    std::string key;
};
using PolishKeyHook = std::function<std::optional<PolishKey>()>;
void setPolishKeyHook(PolishKeyHook hook);

// First 6 bytes of SHA-256 of the key, as 12 lower-case hexadecimal characters.
std::string fingerprint(std::string_view key);

// The newest general transcription model among (id, created) pairs, or nothing.
std::optional<std::string> pickModel(const std::vector<std::pair<std::string, double>>& models);

// Dollars for `seconds` of audio with `model`.
double price(std::string_view model, double seconds);
struct Rate {
    std::string_view model;
    double dollarsPerMinute;
};
extern const std::vector<Rate> perMinute;
inline constexpr double unknownPerMinute = 0.02;

// A model the command line forces in tests; none in the running app.
std::optional<std::string> modelOverride();
void setModelOverride(std::optional<std::string> model);

// The (id, created) pairs of a model-list answer body: an object whose "data" is an array of objects;
// objects without an "id" string are skipped, a missing or non-number "created" counts as 0. Nothing
// when the body has another shape.
std::optional<std::vector<std::pair<std::string, double>>> readModelList(const std::string& body);

// The model chosen from the provider's list for this key: asks at most once a day per key (a GET of
// "/v1/models" on the shared HTTP session, 6 s), and keeps an earlier choice for the key when the list
// cannot be had. Waits for the answer: call it off the main thread.
std::optional<std::string> resolveModel(const std::string& key);
// Forget every cached choice (tests).
void clearModelCache();

inline constexpr double modelCacheSeconds = 86400;
inline constexpr double modelListTimeout = 6;
// Largest model list read.
inline constexpr size_t modelListMaxBytes = 4u << 20;

}  // namespace murmelo::CloudSpeech
