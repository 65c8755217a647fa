#include "polish/PolishPrefs.h"

#include "core/Prefs.h"
#include "format/Formatter.h"
#include "format/UnicodeText.h"
#include "polish/PolishPlanRules.h"

#include <unicode/regex.h>

#include <algorithm>
#include <vector>

namespace murmelo {

namespace ut = unicode_text;

CleanupLevel PolishPrefs::cleanup(PolishLevel level, bool enhanced) {
    switch (level) {
        case PolishLevel::everyWord: return CleanupLevel::none;
        case PolishLevel::light: return enhanced ? CleanupLevel::polished : CleanupLevel::light;
        case PolishLevel::full: return enhanced ? CleanupLevel::medium : CleanupLevel::light;
    }
    return CleanupLevel::none;
}

bool PolishPrefs::keepsNone(const FormatterConfig& config, const std::optional<std::string>& legacy) {
    return legacy && *legacy == rawValue(CleanupLevel::none) && config.polishPlaces.empty();
}

PolishPlan PolishPrefs::plan(const FormatterConfig& config, const std::optional<std::string>& legacy) {
    PolishPlan p = config.polishPlan();
    if (keepsNone(config, legacy))
        for (auto place : allCases<PolishPlace>()) PolishPlanRules::set(p, PolishLevel::everyWord, place);
    return p;
}

PolishPlan PolishPrefs::plan(const FormatterConfig& config) { return plan(config, Prefs::legacyCleanupLevel()); }

void PolishPrefs::set(PolishLevel level, PolishPlace place, FormatterConfig& config,
                      const std::optional<std::string>& legacy) {
    PolishPlan p = plan(config, legacy);
    PolishPlanRules::set(p, level, place);
    config.setPolishPlan(p);
}

void PolishPrefs::set(PolishLevel level, PolishPlace place, FormatterConfig& config) {
    set(level, place, config, Prefs::legacyCleanupLevel());
}

void PolishPrefs::set(std::optional<PolishLevel> level, const std::string& key, FormatterConfig& config) {
    PolishPlan p = config.polishPlan();
    PolishPlanRules::set(p, level, key);
    config.setPolishPlan(p);
}

std::optional<std::string> PolishPrefs::host(std::string_view typed) {
    std::string s = ut::lower(ut::trimWhitespace(typed));
    if (auto scheme = s.find("://"); scheme != std::string::npos) s = s.substr(scheme + 3);
    if (auto cut = s.find_first_of("/?#:"); cut != std::string::npos) s.resize(cut);
    if (s.rfind("www.", 0) == 0) s = s.substr(4);
    static const auto pattern =
        Formatter::regex(std::string_view("^([a-z0-9]([a-z0-9-]*[a-z0-9])?\\.)+[a-z]{2,}$"), 0);
    if (!pattern) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(s);
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(text, status));
    if (U_FAILURE(status) || !m || !m->matches(status) || U_FAILURE(status)) return std::nullopt;
    return s;
}

bool PolishPrefs::isHost(std::string_view key) {
    const std::string k = ut::lower(key);
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= k.size()) {
        size_t dot = k.find('.', start);
        if (dot == std::string::npos) dot = k.size();
        if (dot > start) pieces.push_back(k.substr(start, dot - start));
        start = dot + 1;
    }
    if (pieces.size() < 2) return false;
    if (pieces.size() == 2) return true;
    return std::find(hostTestLabels.begin(), hostTestLabels.end(), pieces.front()) == hostTestLabels.end();
}

}  // namespace murmelo
