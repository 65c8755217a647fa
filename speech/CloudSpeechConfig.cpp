/*
 * Reads and writes the own-key settings file and picks and prices transcription models. One
 * mutex-guarded state holds the polish-key hook, the test model override and a per-key-fingerprint
 * cache of the chosen model with the time it was chosen. resolveModel consults that cache, and
 * when the entry is a day old or missing, it fetches the provider's model list over HTTP and
 * stores the new pick.
 */
#include "speech/CloudSpeechConfig.h"

#include "core/IsoJson.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Http.h"
#include "platform/HttpConfig.h"
#include "platform/Paths.h"

#include <map>

namespace murmelo::CloudSpeech {

namespace {

// `mutex` guards all three fields below.
struct State {
    std::mutex mutex;
    PolishKeyHook polishKey;
    std::optional<std::string> modelOverride;
    // Keyed by the key's fingerprint, so a new key never inherits a model chosen for another account.
    std::map<std::string, std::pair<std::string, double>> resolved;  // fingerprint -> (model, when)
};

State& state() {
    // Allocated once and never destroyed, so calls made while the program exits still find it.
    static State* s = new State;
    return *s;
}

std::optional<Config> decodeConfig(const std::string& text) {
    const auto doc = IsoJson::decode(text);
    if (!doc || !doc->is_object()) return std::nullopt;
    const auto key = doc->find("key");
    const auto model = doc->find("model");
    const auto cap = doc->find("monthlyCapUSD");
    // Any missing or mistyped field rejects the whole file, and config() then uses the defaults.
    if (key == doc->end() || !key->is_string() || model == doc->end() || !model->is_string() || cap == doc->end() ||
        !cap->is_number())
        return std::nullopt;
    return Config{key->get<std::string>(), model->get<std::string>(), cap->get<double>()};
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }
bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

const std::vector<Rate> perMinute = {
    {"gpt-transcribe", 0.0045},
    {"gpt-4o-transcribe", 0.006},
    {"gpt-4o-mini-transcribe", 0.003},
    {"whisper-1", 0.006},
};

std::string configURL() { return platform::Paths::join(platform::Paths::murmeloDir(), "cloud-speech.json"); }

Config config() {
    Config c;
    if (auto text = platform::Files::read(configURL()))
        if (auto decoded = decodeConfig(*text)) c = *decoded;
    if (c.key.empty()) {
        // The hook is copied under the lock and called outside it, so a hook that reaches back
        // into this state does not block on the non-recursive mutex.
        PolishKeyHook hook;
        {
            std::lock_guard<std::mutex> hold(state().mutex);
            hook = state().polishKey;
        }
        if (hook)
            if (auto polish = hook(); polish && polish->provider == "openai") c.key = polish->key;
    }
    return c;
}

bool save(const Config& c) {
    nlohmann::json doc = {{"key", c.key}, {"model", c.model}, {"monthlyCapUSD", c.monthlyCapUSD}};
    const std::string text = IsoJson::encode(doc, true);
    platform::Files::makeDirs(platform::Paths::murmeloDir());
    if (!platform::Files::atomicWrite(configURL(), text, 0600)) return false;
    platform::Files::setMode(configURL(), 0600);
    return true;
}

bool hasKey() { return !config().key.empty(); }

void setPolishKeyHook(PolishKeyHook hook) {
    std::lock_guard<std::mutex> hold(state().mutex);
    state().polishKey = std::move(hook);
}

std::string fingerprint(std::string_view key) {
    const auto digest = platform::Crypto::sha256(key);
    return platform::Crypto::hex(digest.data(), 6);
}

std::optional<std::string> pickModel(const std::vector<std::pair<std::string, double>>& models) {
    const std::pair<std::string, double>* best = nullptr;
    for (const auto& m : models) {
        const auto& id = m.first;
        if (!endsWith(id, "transcribe")) continue;
        // E.g. ("gpt-4o-transcribe", 100), ("gpt-4o-mini-transcribe", 200) and ("whisper-1", 300)
        // yield "gpt-4o-transcribe": the mini model is excluded, and whisper-1 does not end in
        // "transcribe".
        if (contains(id, "live") || contains(id, "diarize") || contains(id, "realtime") || contains(id, "mini")) continue;
        if (!best || m.second > best->second) best = &m;  // the first of equal ones stays
    }
    if (!best) return std::nullopt;
    return best->first;
}

double price(std::string_view model, double seconds) {
    double rate = unknownPerMinute;
    for (const auto& r : perMinute) {
        // A model matches a table row exactly or as that name followed by "-2", e.g.
        // "gpt-transcribe-2" is priced at 0.0045. Unmatched models pay `unknownPerMinute`.
        if (model == r.model || (model.size() >= r.model.size() + 2 && model.substr(0, r.model.size()) == r.model &&
                                 model.substr(r.model.size(), 2) == "-2")) {
            rate = r.dollarsPerMinute;
            break;
        }
    }
    // E.g. 90 s of "gpt-4o-transcribe" costs 90 × 0.006 / 60 = 0.009 dollars.
    return seconds * rate / 60.0;
}

std::optional<std::string> modelOverride() {
    std::lock_guard<std::mutex> hold(state().mutex);
    return state().modelOverride;
}

void setModelOverride(std::optional<std::string> model) {
    std::lock_guard<std::mutex> hold(state().mutex);
    state().modelOverride = std::move(model);
}

void clearModelCache() {
    std::lock_guard<std::mutex> hold(state().mutex);
    state().resolved.clear();
}

std::optional<std::vector<std::pair<std::string, double>>> readModelList(const std::string& body) {
    const auto doc = IsoJson::decode(body);
    if (!doc || !doc->is_object()) return std::nullopt;
    const auto data = doc->find("data");
    if (data == doc->end() || !data->is_array()) return std::nullopt;
    std::vector<std::pair<std::string, double>> models;
    for (const auto& item : *data) {
        // A single non-object element rejects the whole list, while an object without an "id"
        // string is only skipped.
        if (!item.is_object()) return std::nullopt;  // the list must be an array of objects
        const auto id = item.find("id");
        if (id == item.end() || !id->is_string()) continue;
        const auto created = item.find("created");
        models.emplace_back(id->get<std::string>(),
                            created != item.end() && created->is_number() ? created->get<double>() : 0.0);
    }
    return models;
}

std::optional<std::string> resolveModel(const std::string& key) {
    const std::string print = fingerprint(key);
    std::optional<std::string> current;
    {
        std::lock_guard<std::mutex> hold(state().mutex);
        // A cached pick is remembered even when stale, so every failure below can still return it.
        if (auto it = state().resolved.find(print); it != state().resolved.end()) {
            current = it->second.first;
            const double age = platform::Clock::now() - it->second.second;
            // Fresh entries, under `modelCacheSeconds` old, return without any network request.
            if (age < modelCacheSeconds) return current;
        }
    }
    auto url = platform::HttpConfig::url(platform::HttpConfig::Service::openAI, "/v1/models");
    if (!url) return current;
    platform::HttpRequest request;
    request.url = *url;
    request.headers = {{"authorization", "Bearer " + key}};
    request.timeout = modelListTimeout;
    request.maxAnswerBytes = modelListMaxBytes;
    // The lock is not held here, so other callers are not held up by the up-to-6 s wait for the
    // answer.
    const auto result = platform::HttpSession::shared().sendAndWait(std::move(request));
    // No answer or any status other than 200 falls back to the earlier pick, or to nothing for a
    // key never resolved.
    if (!result.answered() || result.response.status != 200) return current;

    const auto models = readModelList(result.response.body);
    if (!models) return current;
    auto chosen = pickModel(*models);
    if (!chosen) return current;
    std::lock_guard<std::mutex> hold(state().mutex);
    // Only a successful pick refreshes the entry and its time; failures leave the old entry to be
    // retried on the next call.
    state().resolved[print] = {*chosen, platform::Clock::now()};
    return chosen;
}

}  // namespace murmelo::CloudSpeech
