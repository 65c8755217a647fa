/*
 * Keeps, for each app or site key, a short string of the latest polish offers in user defaults and
 * turns those strings into suggestions. Each write path reads the whole map through recent,
 * changes one entry and writes the whole map back through store. Because of that, undone can only
 * mark an offer that offered has already recorded. suggestions filters the records with suggests
 * and then asks the polish plan whether the key still polishes.
 */
#include "polish/PolishLearn.h"

#include "polish/PolishPlanRules.h"
#include "polish/PolishPrefs.h"

#include <algorithm>

namespace murmelo {

namespace {

// Replaces the stored value with a JSON object built from the full map, so any key left out of
// records is gone from defaults after this call.
void store(platform::Defaults& suite, const std::map<std::string, std::string>& records) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [k, v] : records) object[k] = v;
    suite.set(PolishLearn::key, platform::DefaultsValue::dictionary(std::move(object)));
}

}  // namespace

std::map<std::string, std::string> PolishLearn::recent(const platform::Defaults& suite) {
    std::map<std::string, std::string> out;
    auto d = suite.dictionary(key);
    if (!d || !d->is_object()) return out;
    for (const auto& [k, v] : d->items()) {
        // One entry of another kind makes the whole value unreadable as records.
        if (!v.is_string()) return {};
        out[k] = v.get<std::string>();
    }
    return out;
}

void PolishLearn::offered(const std::optional<std::string>& place, platform::Defaults& suite) {
    if (!place) return;
    auto records = recent(suite);
    // operator[] makes an empty record for a new key, so a first offer stores "0". For "10100" the
    // new text "101000" is cut below to its last five characters, "01000".
    std::string record = records[*place] + "0";
    if (record.size() > window) record = record.substr(record.size() - window);
    records[*place] = record;
    store(suite, records);
}

void PolishLearn::undone(const std::optional<std::string>& place, platform::Defaults& suite) {
    if (!place) return;
    auto records = recent(suite);
    auto it = records.find(*place);
    if (it == records.end() || it->second.empty()) return;
    // Only the newest character turns to '1', so a second undo of the same offer changes nothing.
    it->second.back() = '1';
    store(suite, records);
}

void PolishLearn::forget(const std::string& place, platform::Defaults& suite) {
    auto records = recent(suite);
    records.erase(place);
    store(suite, records);
}

bool PolishLearn::suggests(std::string_view record) {
    // A record longer than window is judged on its newest five characters: "11100000" counts no
    // undos, while "00111" counts three and suggests.
    if (record.size() > window) record = record.substr(record.size() - window);
    return std::count(record.begin(), record.end(), '1') >= enough;
}

std::vector<std::pair<std::string, PolishPlace>> PolishLearn::suggestions(const PolishPlan& plan,
                                                                          const platform::Defaults& suite) {
    std::vector<std::pair<std::string, PolishPlace>> out;
    for (const auto& [k, record] : recent(suite)) {  // a std::map walks its keys in ascending order
        if (!suggests(record)) continue;
        // A key that isHost accepts goes through the plan rules as a host with no app; any other
        // key goes through as an app bundle id with no host.
        const bool site = PolishPrefs::isHost(k);
        const auto level = site ? PolishPlanRules::level(plan, std::nullopt, k) : PolishPlanRules::level(plan, k, std::nullopt);
        if (!polishes(level)) continue;
        const auto place = site ? PolishPlaces::forHost(k) : PolishPlaces::forApp(k);
        out.emplace_back(k, place.value_or(PolishPlace::other));
    }
    return out;
}

}  // namespace murmelo
