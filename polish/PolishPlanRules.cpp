#include "polish/PolishPlanRules.h"

#include "format/UnicodeText.h"

namespace murmelo {

namespace {

using unicode_text::lower;

std::optional<PolishLevel> parsed(const std::map<std::string, std::string>& map, const std::string& key) {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return polishLevelFromRaw(it->second);
}

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The site's own choice: a dotted key equal to the host or one of its parent domains. When several
// match (a site and its parent both chosen), the longest key, the most specific one, wins.
std::optional<PolishLevel> siteChoice(const PolishPlan& plan, const std::string& host) {
    std::optional<PolishLevel> best;
    size_t bestLength = 0;
    for (const auto& [key, word] : plan.apps) {
        if (key.find('.') == std::string::npos) continue;
        if (key != host && !endsWith(host, "." + key)) continue;
        auto level = polishLevelFromRaw(word);
        if (!level || (best && key.size() <= bestLength)) continue;
        best = level;
        bestLength = key.size();
    }
    return best;
}

}  // namespace

PolishLevel PolishPlanRules::level(const PolishPlan& plan, PolishPlace place) {
    if (auto chosen = parsed(plan.places, rawValue(place))) return *chosen;
    return place == PolishPlace::ai ? PolishLevel::everyWord : PolishLevel::light;
}

PolishLevel PolishPlanRules::level(const PolishPlan& plan, const std::optional<std::string>& bundleID,
                                   const std::optional<std::string>& host) {
    const std::string h = host ? lower(*host) : std::string();
    if (!h.empty()) {
        if (auto own = siteChoice(plan, h)) return *own;
        // A known site comes before the browser's own choice: the browser's level is for pages the
        // table does not know.
        if (auto place = PolishPlaces::forHost(h)) return level(plan, *place);
    }
    if (bundleID)
        if (auto own = parsed(plan.apps, lower(*bundleID))) return *own;
    return level(plan, PolishPlaces::forApp(bundleID).value_or(PolishPlace::other));
}

void PolishPlanRules::set(PolishPlan& plan, PolishLevel level, PolishPlace place) {
    plan.places[rawValue(place)] = rawValue(level);
}

void PolishPlanRules::set(PolishPlan& plan, std::optional<PolishLevel> level, const std::string& key) {
    const std::string k = lower(key);
    if (level) plan.apps[k] = rawValue(*level);
    else plan.apps.erase(k);
}

}  // namespace murmelo
