/*
 * Holds the preferred-language list behind one mutex, starting as ["en"], and picks a localization
 * by walking that list in order.
 */
#include "platform/Locale.h"

#include <algorithm>
#include <mutex>

namespace platform::Locale {

namespace {
std::mutex& mu() {
    static std::mutex m;
    return m;
}
std::vector<std::string>& languages() {
    static std::vector<std::string> l = {"en"};
    return l;
}
}  // namespace

std::vector<std::string> preferredLanguages() {
    std::lock_guard<std::mutex> g(mu());
    return languages();
}

std::optional<std::string> preferredLocalization(const std::vector<std::string>& offered) {
    const auto holds = [&](const std::string& code) {
        return std::find(offered.begin(), offered.end(), code) != offered.end();
    };
    // Walks a copy taken under the lock; the lock is not held while matching.
    for (const auto& lang : preferredLanguages()) {
        if (holds(lang)) return lang;
        // Text before the first '-' or '_'; with neither, the whole code. Preferred ["es-ES","en"]
        // and offered ["en","es"]: "es-ES" is absent, its base "es" is present, so "es" wins
        // before "en" is tried.
        const std::string base = lang.substr(0, lang.find_first_of("-_"));
        if (holds(base)) return base;
    }
    return std::nullopt;
}

namespace Script {
void setPreferredLanguages(std::vector<std::string> l) {
    std::lock_guard<std::mutex> g(mu());
    languages() = std::move(l);
}
void reset() { setPreferredLanguages({"en"}); }
}  // namespace Script

}  // namespace platform::Locale
